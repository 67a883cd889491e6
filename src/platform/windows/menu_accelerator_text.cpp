#include "platform/windows/menu_accelerator_text.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <utility>

namespace orv::platform::windows_backend {
namespace {

enum ModifierBit : uint8_t { CTRL = 1, ALT = 2, SHIFT = 4, WIN = 8 };

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::optional<uint8_t> modifier_named(const std::string& name) {
  static constexpr std::array<std::pair<std::string_view, uint8_t>, 11> modifiers{{
      {"cmdorctrl", CTRL},
      {"commandorcontrol", CTRL},
      {"ctrl", CTRL},
      {"control", CTRL},
      {"shift", SHIFT},
      {"alt", ALT},
      {"option", ALT},
      {"super", WIN},
      {"cmd", WIN},
      {"command", WIN},
      {"meta", WIN},
  }};
  for (const auto& [text, bit] : modifiers) {
    if (name == text) return bit;
  }
  return std::nullopt;
}

// Key names as the menu model writes them, lower-cased, and how a Windows menu shows them.
constexpr std::array<std::pair<std::string_view, std::wstring_view>, 24> KEY_NAMES{{
    {"plus", L"+"},          {"space", L"Space"},     {"tab", L"Tab"},
    {"enter", L"Enter"},     {"return", L"Enter"},    {"esc", L"Esc"},
    {"escape", L"Esc"},      {"backspace", L"Backspace"}, {"delete", L"Del"},
    {"del", L"Del"},         {"insert", L"Ins"},      {"home", L"Home"},
    {"end", L"End"},         {"pageup", L"PgUp"},     {"page_up", L"PgUp"},
    {"pagedown", L"PgDn"},   {"page_down", L"PgDn"},  {"up", L"Up"},
    {"down", L"Down"},       {"left", L"Left"},       {"right", L"Right"},
    {"arrowup", L"Up"},      {"arrowdown", L"Down"},  {"arrowleft", L"Left"},
}};

std::optional<std::wstring> key_named(std::string_view token) {
  if (token.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(token[0]);
    if (!std::isgraph(c)) return std::nullopt;
    return std::wstring(1, static_cast<wchar_t>(std::toupper(c)));
  }
  const std::string name = lower(token);
  if (name == "arrowright") return L"Right";
  for (const auto& [text, shown] : KEY_NAMES) {
    if (name == text) return std::wstring(shown);
  }
  if (name.size() >= 2 && name[0] == 'f' &&
      name.find_first_not_of("0123456789", 1) == std::string::npos && name.size() <= 3) {
    const int number = std::stoi(name.substr(1));
    if (number >= 1 && number <= 24) return L"F" + std::to_wstring(number);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::wstring> menu_accelerator_text(std::string_view accelerator) {
  uint8_t modifiers = 0;
  std::optional<std::wstring> key;
  size_t start = 0;
  while (start <= accelerator.size()) {
    const size_t end = std::min(accelerator.find('+', start), accelerator.size());
    const std::string_view token = accelerator.substr(start, end - start);
    start = end + 1;
    if (token.empty() || key) return std::nullopt;  // "Ctrl++", "Ctrl+R+S", a trailing "+"
    if (auto bit = modifier_named(lower(token))) {
      if (modifiers & *bit) return std::nullopt;
      modifiers |= *bit;
      continue;
    }
    key = key_named(token);
    if (!key) return std::nullopt;
  }
  if (!key) return std::nullopt;
  std::wstring text;
  if (modifiers & CTRL) text += L"Ctrl+";
  if (modifiers & ALT) text += L"Alt+";
  if (modifiers & SHIFT) text += L"Shift+";
  if (modifiers & WIN) text += L"Win+";
  return text + *key;
}

}  // namespace orv::platform::windows_backend
