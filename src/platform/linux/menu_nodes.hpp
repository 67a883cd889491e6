#pragma once

// A menu's entries as the tray keeps them: the current text, check and enabled state of each,
// from which every view of the menu (the exported D-Bus menu, a GTK pop-up) is built.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/menu.hpp"

typedef struct _DbusmenuMenuitem DbusmenuMenuitem;

namespace orv::platform::linux_backend {

struct MenuNode {
  MenuItem item;  // children unused: see `children`
  std::vector<std::shared_ptr<MenuNode>> children;
  // The exported entry while the D-Bus menu exists; owned by its parent entry.
  DbusmenuMenuitem* exported = nullptr;
};

struct MenuTree {
  std::vector<std::shared_ptr<MenuNode>> roots;
  std::map<std::string, std::shared_ptr<MenuNode>> by_id;

  static MenuTree build(const std::vector<MenuItem>& items);
  // The entries as they are now, for a menu built from them.
  std::vector<MenuItem> snapshot() const;
};

}  // namespace orv::platform::linux_backend
