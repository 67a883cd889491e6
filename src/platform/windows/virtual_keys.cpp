#include "platform/windows/virtual_keys.hpp"

#include <array>
#include <string>
#include <utility>

namespace orv::platform::windows_backend {
namespace {

using Kind = KeyPosition::Kind;

// Scan codes (set 1) of the keys whose virtual key follows the layout, by the US position.
constexpr std::string_view TOP_LETTERS = "QWERTYUIOP";     // 0x10..
constexpr std::string_view HOME_LETTERS = "ASDFGHJKL";     // 0x1E..
constexpr std::string_view BOTTOM_LETTERS = "ZXCVBNM";     // 0x2C..

constexpr std::array<std::pair<std::string_view, KeyPosition>, 41> NAMED = {{
    {"Minus", {Kind::ScanCode, 0x0C}},
    {"Equal", {Kind::ScanCode, 0x0D}},
    {"BracketLeft", {Kind::ScanCode, 0x1A}},
    {"BracketRight", {Kind::ScanCode, 0x1B}},
    {"Semicolon", {Kind::ScanCode, 0x27}},
    {"Quote", {Kind::ScanCode, 0x28}},
    {"Backquote", {Kind::ScanCode, 0x29}},
    {"Backslash", {Kind::ScanCode, 0x2B}},
    {"Comma", {Kind::ScanCode, 0x33}},
    {"Period", {Kind::ScanCode, 0x34}},
    {"Slash", {Kind::ScanCode, 0x35}},
    {"Space", {Kind::VirtualKey, VK_SPACE}},
    {"Enter", {Kind::VirtualKey, VK_RETURN}},
    {"Tab", {Kind::VirtualKey, VK_TAB}},
    {"Escape", {Kind::VirtualKey, VK_ESCAPE}},
    {"Backspace", {Kind::VirtualKey, VK_BACK}},
    {"Delete", {Kind::VirtualKey, VK_DELETE}},
    {"Insert", {Kind::VirtualKey, VK_INSERT}},
    {"Home", {Kind::VirtualKey, VK_HOME}},
    {"End", {Kind::VirtualKey, VK_END}},
    {"PageUp", {Kind::VirtualKey, VK_PRIOR}},
    {"PageDown", {Kind::VirtualKey, VK_NEXT}},
    {"ArrowUp", {Kind::VirtualKey, VK_UP}},
    {"ArrowDown", {Kind::VirtualKey, VK_DOWN}},
    {"ArrowLeft", {Kind::VirtualKey, VK_LEFT}},
    {"ArrowRight", {Kind::VirtualKey, VK_RIGHT}},
    {"NumpadAdd", {Kind::VirtualKey, VK_ADD}},
    {"NumpadSubtract", {Kind::VirtualKey, VK_SUBTRACT}},
    {"NumpadMultiply", {Kind::VirtualKey, VK_MULTIPLY}},
    {"NumpadDivide", {Kind::VirtualKey, VK_DIVIDE}},
    {"NumpadDecimal", {Kind::VirtualKey, VK_DECIMAL}},
    {"Numpad0", {Kind::VirtualKey, VK_NUMPAD0}},
    {"Numpad1", {Kind::VirtualKey, VK_NUMPAD1}},
    {"Numpad2", {Kind::VirtualKey, VK_NUMPAD2}},
    {"Numpad3", {Kind::VirtualKey, VK_NUMPAD3}},
    {"Numpad4", {Kind::VirtualKey, VK_NUMPAD4}},
    {"Numpad5", {Kind::VirtualKey, VK_NUMPAD5}},
    {"Numpad6", {Kind::VirtualKey, VK_NUMPAD6}},
    {"Numpad7", {Kind::VirtualKey, VK_NUMPAD7}},
    {"Numpad8", {Kind::VirtualKey, VK_NUMPAD8}},
    {"Numpad9", {Kind::VirtualKey, VK_NUMPAD9}},
}};

std::optional<KeyPosition> letter_position(char letter) {
  for (auto [row, first] : {std::pair{TOP_LETTERS, 0x10u}, std::pair{HOME_LETTERS, 0x1Eu},
                            std::pair{BOTTOM_LETTERS, 0x2Cu}}) {
    if (auto column = row.find(letter); column != std::string_view::npos) {
      return KeyPosition{Kind::ScanCode, first + static_cast<UINT>(column)};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<KeyPosition> key_position(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key")) return letter_position(code[3]);
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
    // The top row runs 1..9 (scan codes 0x02..0x0A), then 0 (0x0B).
    const UINT digit = static_cast<UINT>(code[5] - '0');
    return KeyPosition{Kind::ScanCode, digit == 0 ? 0x0Bu : 0x01u + digit};
  }
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F' &&
      code.substr(1).find_first_not_of("0123456789") == std::string_view::npos) {
    const int n = std::stoi(std::string(code.substr(1)));
    if (n >= 1 && n <= 24) return KeyPosition{Kind::VirtualKey, static_cast<UINT>(VK_F1 + n - 1)};
    return std::nullopt;
  }
  for (const auto& [name, position] : NAMED) {
    if (name == code) return position;
  }
  return std::nullopt;
}

std::optional<UINT> virtual_key_of(std::string_view code, HKL layout) {
  auto position = key_position(code);
  if (!position) return std::nullopt;
  if (position->kind == Kind::VirtualKey) return position->value;
  const UINT key = ::MapVirtualKeyExW(position->value, MAPVK_VSC_TO_VK_EX, layout);
  if (key == 0) return std::nullopt;
  return key;
}

}  // namespace orv::platform::windows_backend
