# The real program under X: start-up, the command bridge from panel pages, and what the main
# window lets load or sends outside. Needs an X display with a window manager, which
# run_under_x.sh provides. Each file starts its own programs in its own throw-away session and
# display, so they may run in parallel.
foreach(name IN ITEMS startup bridge navigation page_scripts notifications)
  add_test(NAME e2e_${name}
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_x.sh python3 ${CMAKE_CURRENT_LIST_DIR}/test_${name}.py)
  set_tests_properties(e2e_${name} PROPERTIES
    ENVIRONMENT "ORV_APP_BIN=$<TARGET_FILE:orvvesk>;ORV_PANEL_BIN=$<TARGET_FILE:orvvesk-panel>;ORV_TRAY_HOST_BIN=$<TARGET_FILE:orvvesk-tray-host>;PYTHONPATH=${CMAKE_CURRENT_LIST_DIR}/harness;ASAN_OPTIONS=detect_leaks=0"
    LABELS e2e
    TIMEOUT 300)
endforeach()
