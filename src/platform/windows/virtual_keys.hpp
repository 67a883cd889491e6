#pragma once

// Which virtual key a global shortcut registers for each key `code` the accelerator parser
// writes. A code names a position on the keyboard ("KeyQ" is the key right of Tab, whatever it
// types), so the keys whose virtual key depends on the layout (letters, digits, punctuation)
// are found through their scan code and the keyboard layout; the others have a fixed virtual
// key.

#include <windows.h>

#include <optional>
#include <string_view>

namespace orv::platform::windows_backend {

struct KeyPosition {
  enum class Kind { ScanCode, VirtualKey };
  Kind kind;
  UINT value;  // a set 1 scan code, or a VK_ value
  bool operator==(const KeyPosition&) const = default;
};

// Nothing for a code Windows cannot register on its own: "NumpadEnter" (hot keys do not tell
// it from Enter) and "NumpadEqual" (no such key on PC keyboards).
std::optional<KeyPosition> key_position(std::string_view code);

// The virtual key of `code` in the keyboard layout `layout`; nothing when the layout has no
// key at that position.
std::optional<UINT> virtual_key_of(std::string_view code, HKL layout);

}  // namespace orv::platform::windows_backend
