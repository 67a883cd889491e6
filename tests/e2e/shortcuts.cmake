# The two global shortcuts in the real program: X key events, the panel's request log, and
# save_shortcuts from the settings window (through the test host's door into local pages).
add_test(NAME e2e_shortcuts
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_x.sh python3 ${CMAKE_CURRENT_LIST_DIR}/test_shortcuts.py)
set_tests_properties(e2e_shortcuts PROPERTIES
  ENVIRONMENT "ORV_APP_BIN=$<TARGET_FILE:orvvesk>;ORV_APP_HOST_BIN=$<TARGET_FILE:orvvesk-test-host>;ORV_PANEL_BIN=$<TARGET_FILE:orvvesk-panel>;PYTHONPATH=${CMAKE_CURRENT_LIST_DIR}/harness;ASAN_OPTIONS=detect_leaks=0"
  LABELS e2e
  TIMEOUT 300)
