# The reference panel server on its own, including its page remote control in headless
# Chromium. Needs no X display.
add_test(NAME e2e_panel COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/test_panel.py)
set_tests_properties(e2e_panel PROPERTIES
  ENVIRONMENT "ORV_PANEL_BIN=$<TARGET_FILE:orvvesk-panel>;PYTHONPATH=${CMAKE_CURRENT_LIST_DIR}/harness"
  LABELS e2e
  TIMEOUT 300)
