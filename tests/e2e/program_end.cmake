# How the real program ends: quit while its pages load. Needs an X
# display with a window manager, which run_under_x.sh provides.
add_test(NAME e2e_program_end
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_x.sh python3 ${CMAKE_CURRENT_LIST_DIR}/test_program_end.py)
set_tests_properties(e2e_program_end PROPERTIES
  ENVIRONMENT "ORV_APP_BIN=$<TARGET_FILE:orvvesk>;PYTHONPATH=${CMAKE_CURRENT_LIST_DIR}/harness;ASAN_OPTIONS=detect_leaks=0"
  LABELS e2e
  TIMEOUT 600)
