# The two global shortcuts in the real program: X key events, the panel's request log, and
# save_shortcuts from the settings window (through the test host's door into local pages).
add_test(NAME e2e_shortcuts
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_x.sh python3 ${CMAKE_CURRENT_LIST_DIR}/test_shortcuts.py)
set_tests_properties(e2e_shortcuts PROPERTIES
  ENVIRONMENT "ORV_APP_BIN=$<TARGET_FILE:orvvesk>;ORV_APP_HOST_BIN=$<TARGET_FILE:orvvesk-test-host>;ORV_PANEL_BIN=$<TARGET_FILE:orvvesk-panel>;PYTHONPATH=${CMAKE_CURRENT_LIST_DIR}/harness;ASAN_OPTIONS=detect_leaks=0"
  LABELS e2e
  TIMEOUT 300)

# Where the accelerator's keys are on the X server's keyboard.
add_executable(key_positions_test ${CMAKE_CURRENT_LIST_DIR}/key_positions_test.cpp)
target_link_libraries(key_positions_test PRIVATE orv_platform_linux GTest::gtest GTest::gtest_main)
add_test(NAME key_positions_test
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_x.sh $<TARGET_FILE:key_positions_test>)
set_tests_properties(key_positions_test PROPERTIES LABELS e2e TIMEOUT 120)
