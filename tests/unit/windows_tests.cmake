# The Windows facilities and the portable file code on Windows' file system, run under wine.
# Wine runs the Win32 API for real here: registry, known folders, named pipes and mutexes,
# the shell's ShellExecuteW; the tests register handlers in the test prefix and wait for the
# program the shell starts.
add_executable(windows_link_recorder windows_link_recorder.cpp)
target_compile_definitions(windows_link_recorder PRIVATE UNICODE _UNICODE)
target_link_libraries(windows_link_recorder PRIVATE shell32)

orv_unit_test(windows_facility_tests
  SOURCES
    second_start_message_test.cpp
    windows_facilities_test.cpp
    windows_files_test.cpp
    windows_single_instance_test.cpp
  LIBS orv_platform_windows)
add_dependencies(windows_facility_tests windows_link_recorder)

orv_unit_test(webview2_tests
  SOURCES
    webview2_layout_test.cpp
    webview2_runtime_loader_test.cpp
  LIBS orv_webview2 ole32)

orv_unit_test(windows_shell_tests
  SOURCES windows_shell_parts_test.cpp ${PROJECT_SOURCE_DIR}/src/platform/windows/startup_failure.cpp
  LIBS orv_windows_shell)

# The program itself, started the way a user's machine without the WebView2 runtime would.
orv_unit_test(windows_startup_tests
  SOURCES windows_startup_test.cpp
  LIBS orv_webview2 shell32 ole32)
add_dependencies(windows_startup_tests orvvesk)
target_compile_definitions(windows_startup_tests PRIVATE ORV_PROGRAM="Z:$<TARGET_FILE:orvvesk>")
target_compile_definitions(windows_facility_tests PRIVATE
  ORV_LINK_RECORDER="Z:$<TARGET_FILE:windows_link_recorder>")

# The desktop facilities over user32, shell32 and WinHTTP: menus read back from Windows, hot
# keys pressed with SendInput, the tray and its balloons in wine's notification area, the
# island's stacking, the updater against a loopback server, and the program's resources linked
# into the test program itself. Registered below, apart from the others.
add_executable(windows_desktop_tests
  windows_hot_keys_test.cpp
  windows_menus_test.cpp
  windows_resources_test.cpp
  windows_stay_on_top_test.cpp
  windows_tray_test.cpp
  windows_updater_test.cpp
  $<TARGET_OBJECTS:orv_windows_resources>)
target_link_libraries(windows_desktop_tests PRIVATE orv_platform_windows version ws2_32
  GTest::gtest GTest::gmock GTest::gtest_main)
target_compile_definitions(windows_desktop_tests PRIVATE
  ORV_ICONS_DIR="Z:${PROJECT_SOURCE_DIR}/icons"
  ORV_EXPECTED_VERSION="$<TARGET_PROPERTY:orv_windows_resources,ORV_VERSION>")

# The project's own WebView2 test runtime, loaded by the runtime loader from the folder the
# build lays out and driven through its control channel.
orv_unit_test(webview2_test_runtime_tests
  SOURCES ${PROJECT_SOURCE_DIR}/tests/webview2_runtime/runtime_test.cpp
  LIBS orv_webview2 ole32 shlwapi)
add_dependencies(webview2_test_runtime_tests test_webview2_runtime)
string(REPLACE "/" "\\\\" orv_test_runtime_folder "Z:${ORV_TEST_WEBVIEW2_FOLDER}")
target_compile_definitions(webview2_test_runtime_tests PRIVATE
  ORV_TEST_WEBVIEW2_FOLDER=L"${orv_test_runtime_folder}")

# Every test program runs in one wine prefix of the build folder, headless, made once before
# them (a fresh prefix takes a while to set up).
set(ORV_WINE_ENVIRONMENT
  "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml="
  "DISPLAY=")
add_test(NAME wine_prefix COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${ORV_WINE_ENVIRONMENT}"
  TIMEOUT 300)
get_property(orv_unit_tests DIRECTORY PROPERTY TESTS)
list(REMOVE_ITEM orv_unit_tests wine_prefix)
set_tests_properties(${orv_unit_tests} PROPERTIES FIXTURES_REQUIRED wine
  ENVIRONMENT "${ORV_WINE_ENVIRONMENT}")

# Top-level windows need a display. Wine's display driver is the one of the wine server's
# desktop, which the first program of a prefix starts: in the shared prefix that is a program
# without a display. So the desktop facilities' tests have a prefix and a wine server of their
# own, and a private X session (Xvfb and a window manager) from run_under_x.sh.
set(ORV_WINE_DISPLAY_ENVIRONMENT
  "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-display" "WINEDEBUG=-all"
  "WINEDLLOVERRIDES=mscoree,mshtml=")
add_test(NAME wine_display_prefix COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init)
set_tests_properties(wine_display_prefix PROPERTIES FIXTURES_SETUP wine_display
  ENVIRONMENT "${ORV_WINE_DISPLAY_ENVIRONMENT};DISPLAY=" TIMEOUT 300)
add_test(NAME windows_desktop_tests
  COMMAND ${PROJECT_SOURCE_DIR}/tests/e2e/run_under_x.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
    $<TARGET_FILE:windows_desktop_tests> --gtest_brief=1)
set_tests_properties(windows_desktop_tests PROPERTIES LABELS unit TIMEOUT 600
  FIXTURES_REQUIRED wine_display ENVIRONMENT "${ORV_WINE_DISPLAY_ENVIRONMENT}")
