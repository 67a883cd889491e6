# The setup page's own logic in headless Chromium with a stub command bridge (node's test
# runner; the browser driver is installed by scripts/setup). Needs no X display.
add_test(NAME e2e_setup_page
  COMMAND node ${CMAKE_CURRENT_LIST_DIR}/setup_page/setup_page_test.mjs)
set_tests_properties(e2e_setup_page PROPERTIES LABELS e2e TIMEOUT 600)
