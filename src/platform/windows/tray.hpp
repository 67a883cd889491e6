#pragma once

// The tray on Windows: an icon in the notification area (Shell_NotifyIconW, version 4) with
// its context menu, and pop-up menus over the program's windows.
//
// The icon's messages go to a hidden top-level window of the tray's own, on the UI thread: a
// message-only window would miss the "TaskbarCreated" broadcast after which Explorer, started
// again, needs the icon added again. A left click (on the button's release) or the keyboard's
// selection reports a click; the context menu (right click, Shift+F10) pops the tray's menu up
// at the place the shell gives. Menus are built from the entries' current state at each
// pop-up, and a chosen entry reaches the menu handler after the menu closed.
//
// Everything runs on the UI thread (whose message loop the window shell runs), except the
// live entries' setters, which any thread may call.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/tray.hpp"
#include "platform/windows/hidden_window.hpp"
#include "platform/windows/icon_handles.hpp"
#include "platform/windows/popup_menu.hpp"

namespace orv::platform::windows_backend {

// The notification-area icon as Shell_NotifyIconW names it.
struct NotifyIconTarget {
  HWND window = nullptr;
  UINT id = 0;
};

class WindowsTray final : public Tray {
 public:
  // The callback message of the icon, sent to the tray's window.
  static constexpr UINT ICON_MESSAGE = WM_APP + 1;

  WindowsTray();
  // Takes the icon out of the notification area.
  ~WindowsTray() override;
  WindowsTray(const WindowsTray&) = delete;
  WindowsTray& operator=(const WindowsTray&) = delete;

  Status set_menu(const std::vector<MenuItem>& items) override;
  std::shared_ptr<MenuEntry> entry(const std::string& id) override;
  Status show_icon(const TrayIconOptions& options) override;
  // The menu opens once the current message has been handled, at the pointer; the window must
  // be one the shell created (a NativeWindow) and be visible.
  Status popup_menu(const std::vector<MenuItem>& items, Window& window) override;
  void set_menu_handler(std::function<void(const std::string& id)> handler) override;
  void set_click_handler(std::function<void()> handler) override;
  // The notification area always exists on Windows.
  bool host_missing() const override { return false; }

  // Where balloons of the icon are shown; nothing before show_icon.
  std::optional<NotifyIconTarget> balloon_target() const;
  // A click on the icon's balloon (Windows 10 and 11 show it as a toast).
  void set_balloon_click_handler(std::function<void()> handler);
  // The icon's large picture, for balloons; null before show_icon.
  HICON large_icon() const { return large_icon_.get(); }

  // The entries of the tray's menu as they are now, as the next pop-up shows them. Any thread.
  std::vector<MenuItem> menu_snapshot() const;

  // The tray's window, for tests that play the shell's part.
  HWND window() const { return window_.handle(); }

  // The entries of the tray's menu and their state, shared with the live entries.
  struct MenuState {
    std::mutex mutex;
    std::vector<MenuItem> items;
  };

 private:
  struct PendingPopup {
    PopupMenu menu;
    HWND owner;
  };

  std::optional<LRESULT> on_message(UINT message, WPARAM wparam, LPARAM lparam);
  void on_icon_event(UINT event, POINT anchor);
  Status make_icons(const Icon& icon);
  // NIM_ADD and NIM_SETVERSION; false when the shell refused (no taskbar yet).
  bool add_icon();
  void readd_icon();
  void popup_tray_menu(POINT at);
  void popup_next();
  void chosen(const std::optional<std::string>& id);

  std::shared_ptr<MenuState> menu_ = std::make_shared<MenuState>();
  bool menu_built_ = false;
  std::function<void(const std::string&)> menu_handler_;
  std::function<void()> click_handler_;
  std::function<void()> balloon_click_handler_;
  std::deque<PendingPopup> pending_popups_;

  bool shown_ = false;
  Icon icon_;
  std::wstring tooltip_;
  UniqueIcon small_icon_;
  UniqueIcon large_icon_;
  UINT taskbar_created_ = 0;
  HiddenWindow window_;
};

}  // namespace orv::platform::windows_backend
