#pragma once

// The island above the other windows. HWND_TOPMOST puts a window in the topmost band, but
// within the band the window raised last is on top: a topmost window of another program
// opened later covers the island for good unless it is raised again. The window shell calls
// these on the UI thread, with windows of that thread.

#include <windows.h>

#include <chrono>
#include <optional>

namespace orv::platform::windows_backend {

// Shows `window` in the topmost band without activating it: the foreground and keyboard focus
// stay where they are. A click on the window still activates it (no WS_EX_NOACTIVATE).
void show_topmost_without_activation(HWND window);

// Raises `window` to the top of the topmost band, without activating, moving or sizing it.
void raise_topmost(HWND window);

// Whether a visible window is above `window` in the z-order and overlaps it.
bool is_covered(HWND window);

// Raises a window when another one covers it, at most once a second so that two programs
// doing the same cannot keep the desktop busy; a raise held back happens at a later call.
class StayOnTop {
 public:
  explicit StayOnTop(HWND window) : window_(window) {}

  // Each tick of the island while it is shown.
  void restack_if_covered();

 private:
  HWND window_;
  std::optional<std::chrono::steady_clock::time_point> last_raise_;
};

}  // namespace orv::platform::windows_backend
