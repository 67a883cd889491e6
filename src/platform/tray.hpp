#pragma once

// The tray icon with its context menu, and menus popped up over a window. Every click on an
// entry of either kind of menu reaches the one menu handler with the entry's id. Everything
// here runs on the main thread, except the entries' own setters.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/icon.hpp"
#include "platform/menu.hpp"
#include "support/result.hpp"
#include "platform/window_shell.hpp"

namespace orv::platform {

struct TrayIconOptions {
  std::string id;
  std::string tooltip;
  Icon icon;
};

class Tray {
 public:
  virtual ~Tray() = default;

  // Builds the tray's menu; its entries can be reached and changed from then on, before the
  // icon exists. Built once.
  virtual Status set_menu(const std::vector<MenuItem>& items) = 0;
  // The live entry of the tray's menu with this id; nullptr when there is none.
  virtual std::shared_ptr<MenuEntry> entry(const std::string& id) = 0;

  // Puts the icon in the tray with the menu, which opens on a right click. The icon stays for
  // as long as the facility lives, also while the desktop's tray comes and goes.
  virtual Status show_icon(const TrayIconOptions& options) = 0;

  // Pops `items` up at the mouse pointer over `window`; the menu goes away after a click or
  // when the user dismisses it.
  virtual Status popup_menu(const std::vector<MenuItem>& items, Window& window) = 0;

  // A click on an entry of any of these menus, with the entry's id.
  virtual void set_menu_handler(std::function<void(const std::string& id)> handler) = 0;
  // A left click on the tray icon (the button released over it).
  virtual void set_click_handler(std::function<void()> handler) = 0;

  // True while the icon is shown and it is known that no tray of the desktop can show it
  // (the user then has no tray icon to come back through).
  virtual bool host_missing() const = 0;
};

}  // namespace orv::platform
