#pragma once

// GTK pop-up menus built from a menu description: the application menu over a window, and
// the tray menu when the desktop's tray asks the program to show it. Each menu lives until
// it closes; a click reports the entry's id.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/linux/gobject_ptr.hpp"
#include "platform/menu.hpp"
#include "support/result.hpp"

namespace orv::platform::linux_backend {

class PopupMenus {
 public:
  explicit PopupMenus(std::function<void(const std::string& id)> clicked);
  ~PopupMenus();
  PopupMenus(const PopupMenus&) = delete;
  PopupMenus& operator=(const PopupMenus&) = delete;

  // At the mouse pointer over `window`, a shown toplevel.
  Status popup_over(const std::vector<MenuItem>& items, GtkWindow* window);
  // At the pointer, for the event being handled now (a click on a tray icon).
  Status popup_for_current_event(const std::vector<MenuItem>& items);
  // At a point of the screen, in root-window coordinates.
  Status popup_at(const std::vector<MenuItem>& items, int x, int y);

  size_t open_count() const { return open_.size(); }

 private:
  GtkMenu* build(const std::vector<MenuItem>& items);
  void fill(GtkMenuShell* menu, const std::vector<MenuItem>& items);
  GtkMenu* keep(GtkMenu* menu);
  Status shown(GtkMenu* menu);
  static void on_item_activate(GtkMenuItem* item, gpointer self);
  static void on_deactivate(GtkMenuShell* menu, gpointer self);
  static gboolean drop_closed(gpointer self);

  std::function<void(const std::string&)> clicked_;
  std::vector<GObjectPtr<GtkMenu>> open_;
  guint cleanup_source_ = 0;
};

}  // namespace orv::platform::linux_backend
