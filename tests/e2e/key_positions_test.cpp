// Every key an accelerator can name is found on the X server's keyboard, at the place that
// types the expected character on a US layout, and no two names share a key.

// Before Xlib, whose macros (None, Status) break them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/portable/accelerator.hpp"
#include "platform/linux/xkb_key_names.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace orv::platform::linux_backend {
namespace {

struct Expected {
  std::string code;
  KeySym keysym;  // NoSymbol: only the key's existence is checked
  int level = 0;  // 1: the keypad's NumLock level
};

std::vector<Expected> expected_keys() {
  std::vector<Expected> keys;
  for (int i = 0; i < 26; ++i)
    keys.push_back({"Key" + std::string(1, char('A' + i)), KeySym(XK_a + i)});
  for (int d = 0; d <= 9; ++d) {
    keys.push_back({"Digit" + std::to_string(d), KeySym(XK_0 + d)});
    keys.push_back({"Numpad" + std::to_string(d), KeySym(XK_KP_0 + d), 1});
  }
  for (int n = 1; n <= 12; ++n) keys.push_back({"F" + std::to_string(n), KeySym(XK_F1 + n - 1)});
  // Past F12 the keyboard's keys carry the desktop's launcher symbols, not F13...
  for (int n = 13; n <= 24; ++n) keys.push_back({"F" + std::to_string(n), NoSymbol});
  const std::vector<Expected> named = {
      {"Space", XK_space},
      {"Enter", XK_Return},
      {"Tab", XK_Tab},
      {"Escape", XK_Escape},
      {"Backspace", XK_BackSpace},
      {"Delete", XK_Delete},
      {"Insert", XK_Insert},
      {"Home", XK_Home},
      {"End", XK_End},
      {"PageUp", XK_Prior},
      {"PageDown", XK_Next},
      {"ArrowUp", XK_Up},
      {"ArrowDown", XK_Down},
      {"ArrowLeft", XK_Left},
      {"ArrowRight", XK_Right},
      {"Minus", XK_minus},
      {"Equal", XK_equal},
      {"BracketLeft", XK_bracketleft},
      {"BracketRight", XK_bracketright},
      {"Backslash", XK_backslash},
      {"Semicolon", XK_semicolon},
      {"Quote", XK_apostrophe},
      {"Backquote", XK_grave},
      {"Comma", XK_comma},
      {"Period", XK_period},
      {"Slash", XK_slash},
      {"NumpadAdd", XK_KP_Add},
      {"NumpadSubtract", XK_KP_Subtract},
      {"NumpadMultiply", XK_KP_Multiply},
      {"NumpadDivide", XK_KP_Divide},
      {"NumpadDecimal", XK_KP_Decimal, 1},
      {"NumpadEnter", XK_KP_Enter},
      {"NumpadEqual", XK_KP_Equal},
  };
  keys.insert(keys.end(), named.begin(), named.end());
  return keys;
}

TEST(KeyPositionsTest, EveryNamedKeyIsWhereAUsLayoutHasIt) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr) << "no X display";
  std::map<unsigned, std::string> owner;
  for (const Expected& key : expected_keys()) {
    SCOPED_TRACE(key.code);
    auto parsed = parse_accelerator(key.code);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->code, key.code);
    auto keycode = keycode_of(display, key.code);
    ASSERT_TRUE(keycode.has_value());
    if (key.keysym != NoSymbol) {
      EXPECT_EQ(XkbKeycodeToKeysym(display, KeyCode(*keycode), 0, key.level), key.keysym);
    }
    auto [it, fresh] = owner.emplace(*keycode, key.code);
    EXPECT_TRUE(fresh) << "shares keycode " << *keycode << " with " << it->second;
  }
  XCloseDisplay(display);
}

}  // namespace
}  // namespace orv::platform::linux_backend
