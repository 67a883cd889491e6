# Links of the program's scheme and the single running instance, with the real program.
add_test(NAME e2e_deep_links
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_x.sh python3 ${CMAKE_CURRENT_LIST_DIR}/test_deep_links.py)
set_tests_properties(e2e_deep_links PROPERTIES
  ENVIRONMENT "ORV_APP_BIN=$<TARGET_FILE:orvvesk>;ORV_PANEL_BIN=$<TARGET_FILE:orvvesk-panel>;PYTHONPATH=${CMAKE_CURRENT_LIST_DIR}/harness;ASAN_OPTIONS=detect_leaks=0"
  LABELS e2e
  TIMEOUT 600)
