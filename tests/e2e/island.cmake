# The island in the real program: geometry, focus, full-screen hiding, its commands and its
# rebuild. Needs an X display with a window manager, which run_under_x.sh provides.
add_test(NAME e2e_island
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_x.sh python3 ${CMAKE_CURRENT_LIST_DIR}/test_island.py)
set_tests_properties(e2e_island PROPERTIES
  ENVIRONMENT "ORV_APP_BIN=$<TARGET_FILE:orvvesk>;ORV_PANEL_BIN=$<TARGET_FILE:orvvesk-panel>;PYTHONPATH=${CMAKE_CURRENT_LIST_DIR}/harness"
  LABELS e2e
  TIMEOUT 600)
