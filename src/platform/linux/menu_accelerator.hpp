#pragma once

// Accelerator texts of menu entries ("CmdOrCtrl+R", "Shift+Alt+F4") as GTK key and modifiers.

#include <gdk/gdk.h>

#include <optional>
#include <string_view>

namespace orv::platform::linux_backend {

struct MenuAccelerator {
  guint key = 0;
  GdkModifierType modifiers = GdkModifierType(0);
  bool operator==(const MenuAccelerator&) const = default;
};

// Modifiers joined to one key by "+", case-insensitive: CmdOrCtrl, CommandOrControl, Ctrl,
// Control, Shift, Alt, Option, Super, Cmd, Command, Meta; the key is one character or a key
// name ("F5", "Tab", "Space", "Plus"). Nothing when the text does not read as that.
std::optional<MenuAccelerator> parse_menu_accelerator(std::string_view text);

}  // namespace orv::platform::linux_backend
