#pragma once

// Global shortcuts on X11: passive key grabs on the root window, made on GTK's own X
// connection so the key events arrive on the main loop with every other event.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/global_shortcuts.hpp"

typedef struct _GdkDisplay GdkDisplay;

namespace orv::platform::linux_backend {

class X11GlobalShortcuts final : public GlobalShortcuts {
 public:
  // Call after GTK is initialised, on the main thread. Outside an X11 session (Wayland without
  // X) the facility exists but every registration fails saying so.
  X11GlobalShortcuts();
  ~X11GlobalShortcuts() override;
  X11GlobalShortcuts(const X11GlobalShortcuts&) = delete;
  X11GlobalShortcuts& operator=(const X11GlobalShortcuts&) = delete;

  Status register_shortcut(const Accelerator& accelerator, ShortcutHandler handler) override;
  Status unregister_all() override;

  // Internal: the X event filter and the keymap signal reach the registrations through these.
  struct Registry;
  struct KeyMasks;

 private:
  void regrab_all();

  GdkDisplay* display_ = nullptr;  // null outside X11
  unsigned long keys_changed_handler_ = 0;
  std::shared_ptr<Registry> registry_;
};

}  // namespace orv::platform::linux_backend
