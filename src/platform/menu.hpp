#pragma once

// Menus as the core describes them, and the live entries of a menu on screen.

#include <string>
#include <utility>
#include <vector>

namespace orv::platform {

enum class MenuItemKind { Plain, Check, Separator, Submenu };

// One entry of a menu, top to bottom. Ids are what a click reports; separators and submenus
// carry none.
struct MenuItem {
  MenuItemKind kind = MenuItemKind::Plain;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;  // check entries only
  // A key combination shown beside the text, such as "CmdOrCtrl+R" (CmdOrCtrl is Control
  // here). One the menu facility cannot read leaves the entry without.
  std::string accelerator;
  std::vector<MenuItem> children;  // submenus only

  static MenuItem plain(std::string id, std::string text) {
    MenuItem item;
    item.id = std::move(id);
    item.text = std::move(text);
    return item;
  }
  static MenuItem check(std::string id, std::string text, bool checked) {
    MenuItem item = plain(std::move(id), std::move(text));
    item.kind = MenuItemKind::Check;
    item.checked = checked;
    return item;
  }
  static MenuItem separator() {
    MenuItem item;
    item.kind = MenuItemKind::Separator;
    return item;
  }
  static MenuItem submenu(std::string text, std::vector<MenuItem> children) {
    MenuItem item = plain({}, std::move(text));
    item.kind = MenuItemKind::Submenu;
    item.children = std::move(children);
    return item;
  }
};

// An entry of a menu that lives on, whose state the program changes while it is shown.
// Callable from any thread: the change is carried over to the main thread. A change the menu
// cannot show is dropped; nothing is reported.
class MenuEntry {
 public:
  virtual ~MenuEntry() = default;
  virtual void set_text(const std::string& text) = 0;
  virtual void set_checked(bool checked) = 0;
  virtual void set_enabled(bool enabled) = 0;
};

}  // namespace orv::platform
