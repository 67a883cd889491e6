#pragma once

// Accelerator texts: modifiers and one key joined by "+", such as "CmdOrCtrl+Shift+Space".
//
// Accepted forms (names compared without regard to ASCII case; blanks around the whole text
// are ignored, blanks inside it are not):
// - modifiers, before the key, each at most once:
//     "CmdOrCtrl", "CommandOrControl", "Ctrl", "Control"  -> the Control key
//     "Super", "Meta", "Cmd"                              -> the Super (Windows) key
//     "Alt"                                               -> Alt
//     "Shift"                                             -> Shift
// - exactly one key, last, named by where it sits on the keyboard (the UI Events `code`
//   values), not by the character it types:
//     "KeyA".."KeyZ", "Digit0".."Digit9", "F1".."F24", "Space", "Enter", "Tab", "Escape",
//     "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown", "ArrowUp",
//     "ArrowDown", "ArrowLeft", "ArrowRight", "Minus", "Equal", "BracketLeft",
//     "BracketRight", "Backslash", "Semicolon", "Quote", "Backquote", "Comma", "Period",
//     "Slash", "Numpad0".."Numpad9", "NumpadAdd", "NumpadSubtract", "NumpadMultiply",
//     "NumpadDivide", "NumpadDecimal", "NumpadEnter", "NumpadEqual";
//   also the one-character forms of the keys that type them on a US keyboard ("A" is
//   "KeyA", "1" is "Digit1", "," is "Comma", and so on for - = [ ] \ ; ' ` . /) and the
//   common names "Return" (Enter), "Esc" (Escape), "Up", "Down", "Left", "Right".
// A key alone, without modifiers, is accepted.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace orv::platform {

enum Modifier : uint8_t {
  MOD_CTRL = 1 << 0,
  MOD_ALT = 1 << 1,
  MOD_SHIFT = 1 << 2,
  MOD_SUPER = 1 << 3,
};

// One key combination. Two written forms of the same combination parse to equal values.
struct Accelerator {
  uint8_t modifiers = 0;  // Modifier bits
  std::string code;       // the key's `code` value, as the list above spells it ("KeyK")

  bool operator==(const Accelerator&) const = default;
};

// The combination `text` names, or a short Portuguese description of what is wrong with it.
Result<Accelerator> parse_accelerator(std::string_view text);

// The canonical written form: "Ctrl+Alt+Shift+Super+<code>", modifiers in that order.
std::string to_string(const Accelerator& accelerator);

}  // namespace orv::platform
