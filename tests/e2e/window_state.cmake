# What the program keeps of its windows and settings in the real program: places kept over
# hiding and brought back onto the screen, and state files that survive SIGKILL mid-save
# (through the test host's door into the local pages).
foreach(name IN ITEMS window_placement killed_while_saving)
  add_test(NAME e2e_${name}
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_x.sh python3 ${CMAKE_CURRENT_LIST_DIR}/test_${name}.py)
  set_tests_properties(e2e_${name} PROPERTIES
    ENVIRONMENT "ORV_APP_BIN=$<TARGET_FILE:orvvesk>;ORV_APP_HOST_BIN=$<TARGET_FILE:orvvesk-test-host>;ORV_PANEL_BIN=$<TARGET_FILE:orvvesk-panel>;ORV_TRAY_HOST_BIN=$<TARGET_FILE:orvvesk-tray-host>;PYTHONPATH=${CMAKE_CURRENT_LIST_DIR}/harness;ASAN_OPTIONS=detect_leaks=0"
    LABELS e2e
    TIMEOUT 600)
endforeach()
# A few hundred program starts: give it the time they take on a loaded machine, and start it
# first (the longest test), so the short tests fill the other lanes beside it.
set_tests_properties(e2e_killed_while_saving PROPERTIES TIMEOUT 3000 COST 600)
