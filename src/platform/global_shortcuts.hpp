#pragma once

// System-wide key combinations: they reach the program whichever application has the focus.

#include <functional>
#include <string_view>

#include "platform/portable/accelerator.hpp"
#include "support/result.hpp"

namespace orv::platform {

enum class KeyState { Pressed, Released };

// Called on the main thread for each press and each release of a registered combination.
// Holding the keys down reports one press, not the keyboard's repeats.
using ShortcutHandler = std::function<void(KeyState)>;

// Registrations belong to the main thread: call every operation there.
class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;

  // The combination an accelerator text names; the failure text describes what is wrong.
  Result<Accelerator> parse(std::string_view text) const { return parse_accelerator(text); }

  // Registers `accelerator`. Fails, with a description, when the system refuses it: another
  // program holds the combination, this program already registered it under another written
  // form, the keyboard has no such key, or the session offers no global keys at all.
  virtual Status register_shortcut(const Accelerator& accelerator, ShortcutHandler handler) = 0;

  // Drops every registration of this program; handlers are not called afterwards.
  virtual Status unregister_all() = 0;
};

}  // namespace orv::platform
