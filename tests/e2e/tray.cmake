# The tray icon and the menus in the real program: over D-Bus with a StatusNotifierWatcher
# played by the test (tray_host/), and docked in an XEmbed tray (trayer) when there is none.
foreach(name IN ITEMS tray tray_xembed)
  add_test(NAME e2e_${name}
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_x.sh python3 ${CMAKE_CURRENT_LIST_DIR}/test_${name}.py)
  set_tests_properties(e2e_${name} PROPERTIES
    ENVIRONMENT "ORV_APP_BIN=$<TARGET_FILE:orvvesk>;ORV_PANEL_BIN=$<TARGET_FILE:orvvesk-panel>;ORV_TRAY_HOST_BIN=$<TARGET_FILE:orvvesk-tray-host>;PYTHONPATH=${CMAKE_CURRENT_LIST_DIR}/harness;ASAN_OPTIONS=detect_leaks=0"
    LABELS e2e
    TIMEOUT 600)
endforeach()
