#pragma once

// The tray icon as a StatusNotifierItem on the session bus, registered with the desktop's
// StatusNotifierWatcher. The item is not a menu: the host calls Activate on a left click and
// opens the exported D-Bus menu itself on a right click. The registration follows the watcher:
// when it goes away and comes back, the item registers again.

#include <gio/gio.h>

#include <functional>
#include <string>

#include "platform/linux/gobject_ptr.hpp"

namespace orv::platform::linux_backend {

class StatusNotifierItem {
 public:
  struct Appearance {
    std::string id;
    std::string title;  // also the tooltip
    GVariant* pixmaps;  // a(iiay); the item takes a reference
    std::string menu_path;
  };
  struct Handlers {
    std::function<void()> activate;
    std::function<void(int x, int y)> context_menu;
    // Whether a watcher has the item registered; reported on every change, and when the
    // watcher is found missing.
    std::function<void(bool registered)> registration;
  };

  StatusNotifierItem(GDBusConnection* bus, Appearance appearance, Handlers handlers);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // What the item answers in RegisterStatusNotifierItem: its bus name.
  const std::string& service() const { return service_; }

 private:
  void try_register();
  void set_registered(bool registered);
  GVariant* property(const char* name) const;

  static void on_method(GDBusConnection*, const char* sender, const char* path,
                        const char* interface, const char* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const char* sender, const char* path,
                                   const char* interface, const char* name, GError** error,
                                   gpointer self);
  static void on_name_acquired(GDBusConnection*, const char* name, gpointer self);
  static void on_name_lost(GDBusConnection*, const char* name, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const char* name, const char* owner,
                                  gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const char* name, gpointer self);
  static void on_registered(GObject* source, GAsyncResult* result, gpointer self);

  GObjectPtr<GDBusConnection> bus_;
  Appearance appearance_;
  Handlers handlers_;
  std::string service_;
  guint object_id_ = 0;
  guint name_id_ = 0;
  guint watch_id_ = 0;
  bool name_settled_ = false;  // owned, or given up for the unique name
  bool watcher_present_ = false;
  bool registered_ = false;
  GObjectPtr<GCancellable> pending_;
};

}  // namespace orv::platform::linux_backend
