#pragma once

// Global shortcuts over RegisterHotKey, delivered to a message-only window of the thread that
// created the facility (the UI thread, whose message loop the window shell runs).
//
// Windows reports the press of a hot key (WM_HOTKEY; MOD_NOREPEAT keeps the keyboard's
// auto-repeat from reporting more) but never its release. After a press the key is watched
// with GetAsyncKeyState on a short timer, and the release is reported once it is up: at most
// RELEASE_POLL later than it happened. Modifiers released first do not matter, as on Linux.
//
// The virtual key of a letter, digit or punctuation key follows the keyboard layout in use
// when the shortcut is registered (see virtual_keys.hpp).

#include <chrono>
#include <optional>
#include <vector>

// winuser.h defines MOD_ALT and MOD_SHIFT as macros, which would break the accelerator's enum
// of the same names when <windows.h> came first.
#pragma push_macro("MOD_ALT")
#pragma push_macro("MOD_SHIFT")
#undef MOD_ALT
#undef MOD_SHIFT
#include "platform/global_shortcuts.hpp"
#pragma pop_macro("MOD_SHIFT")
#pragma pop_macro("MOD_ALT")

#include "platform/windows/hidden_window.hpp"

namespace orv::platform::windows_backend {

inline constexpr std::chrono::milliseconds RELEASE_POLL{30};

class HotKeyShortcuts final : public GlobalShortcuts {
 public:
  // Every member, construction and destruction included, on the UI thread.
  HotKeyShortcuts();
  ~HotKeyShortcuts() override;
  HotKeyShortcuts(const HotKeyShortcuts&) = delete;
  HotKeyShortcuts& operator=(const HotKeyShortcuts&) = delete;

  Status register_shortcut(const Accelerator& accelerator, ShortcutHandler handler) override;
  Status unregister_all() override;

 private:
  struct Registration {
    int id = 0;  // the hot key's id and the release timer's
    UINT modifiers = 0;
    UINT virtual_key = 0;
    ShortcutHandler handler;
    bool held = false;
  };

  std::optional<LRESULT> on_message(UINT message, WPARAM wparam, LPARAM lparam);
  void pressed(int id);
  void poll_release(int id);
  Registration* find(int id);

  std::vector<Registration> registrations_;
  int next_id_ = 1;
  HiddenWindow window_;
};

}  // namespace orv::platform::windows_backend
