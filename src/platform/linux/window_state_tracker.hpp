#pragma once

// Follows one window's size, position and states and hands them to the window geometry store,
// so the next window of the same label comes back as this one was left.
//
// Writes are coalesced: a change starts a short timer and the state is written when it fires,
// so a drag or a resize costs one write, not one per event. The final state is written when
// the window goes away and when the program exits.

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/gobject_ptr.hpp"
#include "platform/window_geometry.hpp"

namespace orv::platform::linux_backend {

class WindowStateTracker {
 public:
  static constexpr guint WRITE_DELAY_MS = 500;

  WindowStateTracker(GtkWindow* window, std::string label, WindowGeometry& store,
                     WindowStateRecord initial);
  ~WindowStateTracker();
  WindowStateTracker(const WindowStateTracker&) = delete;
  WindowStateTracker& operator=(const WindowStateTracker&) = delete;

  // Writes a pending change now.
  void flush();
  // Writes the state as it is now and stops following the window. Called before the window
  // is destroyed: destruction hides it, and that must not be remembered as the user's choice.
  void finish();

 private:
  void capture();
  void changed();
  void cancel_timer();

  GtkWindow* window_;
  std::string label_;
  WindowGeometry& store_;
  WindowStateRecord record_;
  GdkWindowState state_ = GdkWindowState(0);
  bool dirty_ = false;
  bool finished_ = false;
  guint timer_ = 0;
  std::vector<SignalConnection> signals_;
};

}  // namespace orv::platform::linux_backend
