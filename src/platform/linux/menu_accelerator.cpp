#include "platform/linux/menu_accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace orv::platform::linux_backend {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::optional<GdkModifierType> modifier_named(const std::string& name) {
  static const std::array<std::pair<const char*, GdkModifierType>, 11> modifiers{{
      {"cmdorctrl", GDK_CONTROL_MASK},
      {"commandorcontrol", GDK_CONTROL_MASK},
      {"ctrl", GDK_CONTROL_MASK},
      {"control", GDK_CONTROL_MASK},
      {"shift", GDK_SHIFT_MASK},
      {"alt", GDK_MOD1_MASK},
      {"option", GDK_MOD1_MASK},
      {"super", GDK_SUPER_MASK},
      {"cmd", GDK_SUPER_MASK},
      {"command", GDK_SUPER_MASK},
      {"meta", GDK_META_MASK},
  }};
  for (const auto& [text, mask] : modifiers) {
    if (name == text) return mask;
  }
  return std::nullopt;
}

std::optional<guint> key_named(std::string_view token) {
  if (token.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(token[0]);
    if (!std::isgraph(c)) return std::nullopt;
    return gdk_unicode_to_keyval(static_cast<guint32>(std::tolower(c)));
  }
  // Names that differ from GDK's own.
  static const std::array<std::pair<const char*, const char*>, 5> aliases{
      {{"enter", "Return"},
       {"esc", "Escape"},
       {"plus", "plus"},
       {"space", "space"},
       {"backspace", "BackSpace"}}};
  std::string name(token);
  for (const auto& [alias, gdk_name] : aliases) {
    if (lower(token) == alias) name = gdk_name;
  }
  const guint key = gdk_keyval_from_name(name.c_str());
  if (key == GDK_KEY_VoidSymbol || key == 0) return std::nullopt;
  return key;
}

}  // namespace

std::optional<MenuAccelerator> parse_menu_accelerator(std::string_view text) {
  MenuAccelerator accelerator;
  std::optional<guint> key;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find('+', start), text.size());
    const std::string_view token = text.substr(start, end - start);
    start = end + 1;
    if (token.empty() || key) return std::nullopt;  // "Ctrl++", "Ctrl+R+S", a trailing "+"
    if (auto mask = modifier_named(lower(token))) {
      if (accelerator.modifiers & *mask) return std::nullopt;
      accelerator.modifiers = GdkModifierType(accelerator.modifiers | *mask);
      continue;
    }
    key = key_named(token);
    if (!key) return std::nullopt;
  }
  if (!key) return std::nullopt;
  accelerator.key = *key;
  return accelerator;
}

}  // namespace orv::platform::linux_backend
