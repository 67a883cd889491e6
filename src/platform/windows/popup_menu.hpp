#pragma once

// A Win32 pop-up menu built from the core's menu model: check marks, disabled entries,
// separators, submenus, and the accelerator shown after a tab. Built for one pop-up and
// destroyed with this object; a command chosen from it maps back to the entry's id.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/menu.hpp"
#include "support/result.hpp"

namespace orv::platform::windows_backend {

class PopupMenu {
 public:
  // Any thread; the menu is then used on one thread (the one that pops it up).
  static Result<PopupMenu> build(const std::vector<MenuItem>& items);
  ~PopupMenu();
  PopupMenu(PopupMenu&& other) noexcept;
  PopupMenu& operator=(PopupMenu&& other) noexcept;
  PopupMenu(const PopupMenu&) = delete;
  PopupMenu& operator=(const PopupMenu&) = delete;

  HMENU handle() const { return menu_; }

  // The id of the entry whose command TrackPopupMenuEx answered; nothing for 0 (dismissed) or
  // a command of no entry with an id.
  std::optional<std::string> id_of(UINT command) const;

  // Pops the menu up at a point of the screen, owned by `owner` (a window of this thread),
  // and waits until it closes. The chosen entry's id, or nothing when the user dismissed it.
  std::optional<std::string> track(HWND owner, POINT at) const;

 private:
  PopupMenu() = default;
  Status fill(HMENU menu, const std::vector<MenuItem>& items);

  HMENU menu_ = nullptr;
  std::vector<std::string> ids_;  // command n is ids_[n - 1]
};

// The text a menu entry shows: "&" doubled (it would mark a mnemonic), then a tab and the
// accelerator when it reads as one.
std::wstring menu_entry_text(const MenuItem& item);

}  // namespace orv::platform::windows_backend
