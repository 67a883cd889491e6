#pragma once

// The key combination a menu entry shows after its text ("Ctrl+R"), from the accelerator text
// of the core's menu model ("CmdOrCtrl+R"). Only shown: Windows menus do not act on it.

#include <optional>
#include <string>
#include <string_view>

namespace orv::platform::windows_backend {

// Modifiers joined to one key by "+", case-insensitive: CmdOrCtrl, CommandOrControl, Ctrl,
// Control, Shift, Alt, Option, Super, Cmd, Command, Meta; the key is one visible character or
// a key name ("F5", "Tab", "Space", "Plus", "PageUp"). Written the Windows way, modifiers in
// the order Ctrl, Alt, Shift, Win: "Ctrl+Shift+F5". Nothing when the text does not read as
// that, and the entry then shows no combination.
std::optional<std::wstring> menu_accelerator_text(std::string_view accelerator);

}  // namespace orv::platform::windows_backend
