# Downloads of the main window in the real program: files, page events, notifications, and
# the user's files kept. Needs an X display with a window manager, which run_under_x.sh provides.
add_test(NAME e2e_downloads
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_x.sh python3 ${CMAKE_CURRENT_LIST_DIR}/test_downloads.py)
set_tests_properties(e2e_downloads PROPERTIES
  ENVIRONMENT "ORV_APP_BIN=$<TARGET_FILE:orvvesk>;ORV_PANEL_BIN=$<TARGET_FILE:orvvesk-panel>;PYTHONPATH=${CMAKE_CURRENT_LIST_DIR}/harness;ASAN_OPTIONS=detect_leaks=0"
  LABELS e2e
  TIMEOUT 300)
