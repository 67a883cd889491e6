#pragma once

// The tray on Linux: a StatusNotifierItem with its menu over com.canonical.dbusmenu when the
// desktop runs a StatusNotifierWatcher, an XEmbed status icon while it does not, and GTK
// pop-up menus. When neither kind of tray exists, one line on standard error says so and
// host_missing() answers true until one appears.

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/gobject_ptr.hpp"
#include "platform/linux/main_thread_queue.hpp"
#include "platform/linux/menu_nodes.hpp"
#include "platform/linux/popup_menus.hpp"
#include "platform/tray.hpp"

typedef struct _GdkPixbuf GdkPixbuf;

namespace orv::platform::linux_backend {

class DbusMenu;
class StatusNotifierItem;
class XEmbedIcon;

class LinuxTray final : public Tray {
 public:
  // On the main thread, once GTK is initialised.
  LinuxTray();
  ~LinuxTray() override;
  LinuxTray(const LinuxTray&) = delete;
  LinuxTray& operator=(const LinuxTray&) = delete;

  Status set_menu(const std::vector<MenuItem>& items) override;
  std::shared_ptr<MenuEntry> entry(const std::string& id) override;
  Status show_icon(const TrayIconOptions& options) override;
  Status popup_menu(const std::vector<MenuItem>& items, Window& window) override;
  void set_menu_handler(std::function<void(const std::string& id)> handler) override;
  void set_click_handler(std::function<void()> handler) override;
  bool host_missing() const override;

  // What live entries reach the tray through; the tray clears `tray` when it goes.
  struct Link {
    LinuxTray* tray;
    std::thread::id main_thread;
    std::shared_ptr<MainThreadQueue> queue;
  };

 private:
  enum class Watcher { Unknown, Registered, Absent };

  void clicked(const std::string& id);
  void left_click();
  void on_registration(bool registered);
  // Puts the icon where a tray can show it and reports a desktop without any.
  void follow_hosts();

  std::shared_ptr<Link> link_;
  MenuTree tree_;
  bool menu_built_ = false;
  std::function<void(const std::string&)> menu_handler_;
  std::function<void()> click_handler_;
  PopupMenus popups_;

  bool shown_ = false;
  std::string tooltip_;
  std::vector<GObjectPtr<GdkPixbuf>> images_;
  std::unique_ptr<DbusMenu> dbus_menu_;
  std::unique_ptr<StatusNotifierItem> item_;
  std::unique_ptr<XEmbedIcon> xembed_;
  Watcher watcher_ = Watcher::Unknown;
  bool reported_missing_ = false;
};

}  // namespace orv::platform::linux_backend
