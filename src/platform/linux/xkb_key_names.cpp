#include "platform/linux/xkb_key_names.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace orv::platform::linux_backend {
namespace {

std::string numbered(const char* prefix, int n) {
  char name[8];
  std::snprintf(name, sizeof name, "%s%02d", prefix, n);
  return name;
}

// Letters by the row and column they occupy on the keyboard (QWERTY positions).
constexpr std::string_view TOP_LETTERS = "QWERTYUIOP";
constexpr std::string_view HOME_LETTERS = "ASDFGHJKL";
constexpr std::string_view BOTTOM_LETTERS = "ZXCVBNM";

constexpr std::array<std::pair<std::string_view, std::string_view>, 43> NAMED = {{
    {"Space", "SPCE"},          {"Enter", "RTRN"},          {"Tab", "TAB"},
    {"Escape", "ESC"},          {"Backspace", "BKSP"},      {"Delete", "DELE"},
    {"Insert", "INS"},          {"Home", "HOME"},           {"End", "END"},
    {"PageUp", "PGUP"},         {"PageDown", "PGDN"},       {"ArrowUp", "UP"},
    {"ArrowDown", "DOWN"},      {"ArrowLeft", "LEFT"},      {"ArrowRight", "RGHT"},
    {"Minus", "AE11"},          {"Equal", "AE12"},          {"BracketLeft", "AD11"},
    {"BracketRight", "AD12"},   {"Backslash", "BKSL"},      {"Semicolon", "AC10"},
    {"Quote", "AC11"},          {"Backquote", "TLDE"},      {"Comma", "AB08"},
    {"Period", "AB09"},         {"Slash", "AB10"},          {"NumpadAdd", "KPAD"},
    {"NumpadSubtract", "KPSU"}, {"NumpadMultiply", "KPMU"}, {"NumpadDivide", "KPDV"},
    {"NumpadDecimal", "KPDL"},  {"NumpadEnter", "KPEN"},    {"NumpadEqual", "KPEQ"},
    {"Numpad0", "KP0"},         {"Numpad1", "KP1"},         {"Numpad2", "KP2"},
    {"Numpad3", "KP3"},         {"Numpad4", "KP4"},         {"Numpad5", "KP5"},
    {"Numpad6", "KP6"},         {"Numpad7", "KP7"},         {"Numpad8", "KP8"},
    {"Numpad9", "KP9"},
}};

std::optional<std::string> letter_position(char letter) {
  for (auto [row, prefix] : {std::pair{TOP_LETTERS, "AD"}, std::pair{HOME_LETTERS, "AC"},
                             std::pair{BOTTOM_LETTERS, "AB"}}) {
    if (auto column = row.find(letter); column != std::string_view::npos) {
      return numbered(prefix, static_cast<int>(column) + 1);
    }
  }
  return std::nullopt;
}

std::string key_name_text(const char* name) {
  return std::string(name, strnlen(name, XkbKeyNameLength));
}

// The keycode at the XKB position `position` (an alias is followed to its real name).
std::optional<unsigned> keycode_at(Display* x, std::string position) {
  XkbDescPtr keyboard = XkbGetMap(x, 0, XkbUseCoreKbd);
  if (keyboard == nullptr) return std::nullopt;
  std::optional<unsigned> found;
  if (XkbGetNames(x, XkbKeyNamesMask | XkbKeyAliasesMask, keyboard) == Success &&
      keyboard->names != nullptr && keyboard->names->keys != nullptr) {
    XkbNamesPtr names = keyboard->names;
    for (int i = 0; names->key_aliases != nullptr && i < names->num_key_aliases; ++i) {
      if (key_name_text(names->key_aliases[i].alias) == position) {
        position = key_name_text(names->key_aliases[i].real);
        break;
      }
    }
    for (unsigned keycode = keyboard->min_key_code; keycode <= keyboard->max_key_code; ++keycode) {
      if (key_name_text(names->keys[keycode].name) == position) {
        found = keycode;
        break;
      }
    }
  }
  XkbFreeKeyboard(keyboard, 0, True);
  return found;
}

}  // namespace

std::optional<std::string> xkb_key_name(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key")) return letter_position(code[3]);
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
    // The top row runs 1..9, then 0.
    const int digit = code[5] - '0';
    return numbered("AE", digit == 0 ? 10 : digit);
  }
  if (code.size() >= 2 && code[0] == 'F' &&
      code.substr(1).find_first_not_of("0123456789") == std::string_view::npos) {
    const int n = std::stoi(std::string(code.substr(1)));
    if (n >= 1 && n <= 24) return numbered("FK", n);
    return std::nullopt;
  }
  for (const auto& [name, position] : NAMED) {
    if (name == code) return std::string(position);
  }
  return std::nullopt;
}

std::optional<unsigned> keycode_of(Display* display, std::string_view code) {
  auto position = xkb_key_name(code);
  if (!position) return std::nullopt;
  auto keycode = keycode_at(display, *position);
  if (!keycode || *keycode == 0) return std::nullopt;  // 0 would mean any key to a grab
  return keycode;
}

}  // namespace orv::platform::linux_backend
