#pragma once

// The tray's menu exported on the session bus through com.canonical.dbusmenu, which tray
// hosts read to show the menu themselves and answer with "clicked" events.

#include <libdbusmenu-glib/server.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/linux/gobject_ptr.hpp"
#include "platform/linux/menu_nodes.hpp"

namespace orv::platform::linux_backend {

class DbusMenu {
 public:
  // Exports `tree` at `object_path`. `tree` must outlive this object; its nodes learn their
  // exported entries.
  DbusMenu(MenuTree& tree, const char* object_path,
           std::function<void(const std::string& id)> clicked);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  // Shows a node's current text, check and enabled state.
  static void update(const MenuNode& node);

 private:
  void add(DbusmenuMenuitem* parent, MenuNode& node);
  static void forget_exported(const std::vector<std::shared_ptr<MenuNode>>& nodes);
  static void on_activated(DbusmenuMenuitem* item, guint timestamp, gpointer self);

  MenuTree& tree_;
  std::function<void(const std::string&)> clicked_;
  GObjectPtr<DbusmenuServer> server_;
  GObjectPtr<DbusmenuMenuitem> root_;
  std::vector<SignalConnection> signals_;
};

}  // namespace orv::platform::linux_backend
