#include "platform/portable/accelerator.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace orv::platform {
namespace {

// Names quoted in descriptions are cut to this many bytes, so a hostile text does not make
// the message twice its own size.
constexpr size_t MAX_QUOTED = 32;

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// `part` in quotation marks, cut short (on a UTF-8 character boundary) when long.
std::string quoted(std::string_view part) {
  if (part.size() <= MAX_QUOTED) return "\"" + std::string(part) + "\"";
  size_t end = MAX_QUOTED;
  while (end > 0 && (static_cast<unsigned char>(part[end]) & 0xC0) == 0x80) --end;
  return "\"" + std::string(part.substr(0, end)) + "…\"";
}

struct ModifierName {
  std::string_view name;
  Modifier bit;
};

constexpr std::array<ModifierName, 9> MODIFIERS = {{
    {"CmdOrCtrl", MOD_CTRL},
    {"CommandOrControl", MOD_CTRL},
    {"Ctrl", MOD_CTRL},
    {"Control", MOD_CTRL},
    {"Super", MOD_SUPER},
    {"Meta", MOD_SUPER},
    {"Cmd", MOD_SUPER},
    {"Alt", MOD_ALT},
    {"Shift", MOD_SHIFT},
}};

std::optional<Modifier> modifier_named(std::string_view name) {
  for (const auto& modifier : MODIFIERS) {
    if (equals_ignoring_case(name, modifier.name)) return modifier.bit;
  }
  return std::nullopt;
}

// Names of keys that are not a `code` value themselves, with the code they stand for.
struct KeyAlias {
  std::string_view name;
  std::string_view code;
};

constexpr std::array<KeyAlias, 18> KEY_ALIASES = {{
    {"-", "Minus"},
    {"=", "Equal"},
    {"[", "BracketLeft"},
    {"]", "BracketRight"},
    {"\\", "Backslash"},
    {";", "Semicolon"},
    {"'", "Quote"},
    {"`", "Backquote"},
    {",", "Comma"},
    {".", "Period"},
    {"/", "Slash"},
    {"Return", "Enter"},
    {"Esc", "Escape"},
    {"Up", "ArrowUp"},
    {"Down", "ArrowDown"},
    {"Left", "ArrowLeft"},
    {"Right", "ArrowRight"},
    {"Spacebar", "Space"},
}};

const std::vector<std::string>& key_codes() {
  static const std::vector<std::string> codes = [] {
    std::vector<std::string> all;
    for (char c = 'A'; c <= 'Z'; ++c) all.push_back(std::string("Key") + c);
    for (char c = '0'; c <= '9'; ++c) all.push_back(std::string("Digit") + c);
    for (int n = 1; n <= 24; ++n) all.push_back("F" + std::to_string(n));
    for (char c = '0'; c <= '9'; ++c) all.push_back(std::string("Numpad") + c);
    for (const char* name : {"Space",          "Enter",          "Tab",
                             "Escape",         "Backspace",      "Delete",
                             "Insert",         "Home",           "End",
                             "PageUp",         "PageDown",       "ArrowUp",
                             "ArrowDown",      "ArrowLeft",      "ArrowRight",
                             "Minus",          "Equal",          "BracketLeft",
                             "BracketRight",   "Backslash",      "Semicolon",
                             "Quote",          "Backquote",      "Comma",
                             "Period",         "Slash",          "NumpadAdd",
                             "NumpadSubtract", "NumpadMultiply", "NumpadDivide",
                             "NumpadDecimal",  "NumpadEnter",    "NumpadEqual"}) {
      all.emplace_back(name);
    }
    return all;
  }();
  return codes;
}

std::optional<std::string> key_named(std::string_view name) {
  if (name.size() == 1) {
    const char c = lower(name[0]);
    if (c >= 'a' && c <= 'z') return std::string("Key") + static_cast<char>(c - 'a' + 'A');
    if (c >= '0' && c <= '9') return std::string("Digit") + c;
  }
  for (const auto& code : key_codes()) {
    if (equals_ignoring_case(name, code)) return code;
  }
  for (const auto& alias : KEY_ALIASES) {
    if (equals_ignoring_case(name, alias.name)) return std::string(alias.code);
  }
  return std::nullopt;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  text = trim_blanks(text);
  if (text.empty()) return make_error("texto vazio");

  Accelerator accelerator;
  std::string_view key_part;
  size_t start = 0;
  while (true) {
    const size_t plus = text.find('+', start);
    const std::string_view part =
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    if (part.empty()) return make_error("falta um nome entre os \"+\"");

    if (auto modifier = modifier_named(part)) {
      if (!key_part.empty()) {
        return make_error("o modificador " + quoted(part) + " vem depois da tecla");
      }
      if (accelerator.modifiers & *modifier) {
        return make_error("o modificador " + quoted(part) + " aparece duas vezes");
      }
      accelerator.modifiers |= *modifier;
    } else if (auto code = key_named(part)) {
      if (!key_part.empty()) {
        return make_error("mais de uma tecla: " + quoted(key_part) + " e " + quoted(part));
      }
      key_part = part;
      accelerator.code = std::move(*code);
    } else {
      return make_error("nome de tecla desconhecido: " + quoted(part));
    }

    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (key_part.empty()) return make_error("falta a tecla depois dos modificadores");
  return accelerator;
}

std::string to_string(const Accelerator& accelerator) {
  std::string text;
  for (const auto& [bit, name] : {std::pair{MOD_CTRL, "Ctrl"}, std::pair{MOD_ALT, "Alt"},
                                  std::pair{MOD_SHIFT, "Shift"}, std::pair{MOD_SUPER, "Super"}}) {
    if (accelerator.modifiers & bit) {
      text += name;
      text += '+';
    }
  }
  return text + accelerator.code;
}

}  // namespace orv::platform
