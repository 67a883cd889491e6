# The first run in the real program: the setup page, its probe and its refusals, and the
# settings window's server switch. Needs an X display with a window manager, which
# run_under_x.sh provides.
add_test(NAME e2e_first_run
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_x.sh python3 ${CMAKE_CURRENT_LIST_DIR}/test_first_run.py)
set_tests_properties(e2e_first_run PROPERTIES
  ENVIRONMENT "ORV_APP_BIN=$<TARGET_FILE:orvvesk>;ORV_PANEL_BIN=$<TARGET_FILE:orvvesk-panel>;PYTHONPATH=${CMAKE_CURRENT_LIST_DIR}/harness;ASAN_OPTIONS=detect_leaks=0"
  LABELS e2e
  TIMEOUT 900)
