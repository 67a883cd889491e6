#pragma once

// Whether the user is busy with a full-screen program, read the EWMH way: the window manager's
// active window (_NET_ACTIVE_WINDOW on the root window) and its _NET_WM_STATE, as the desktop
// watch keeps them from the display server's change events. Ask it on the main thread only
// (GDK's connection is used there); background work reaches it through the window shell's post.
// Its change count is the exception: any thread may read it.

#include <atomic>

#include "platform/user_notification_state.hpp"

namespace orv::platform::linux_backend {

class EwmhUserNotificationState final : public UserNotificationStateQuery {
 public:
  // Busy while the active window is full screen; AcceptsNotifications otherwise (also with no
  // active window); empty when no X display is open or no EWMH window manager runs.
  std::optional<UserNotificationState> query() override;

  // The desktop watch's count of changes, which every display's watch moves; lock-free and no
  // X request, so any thread may read it. Once a query found a native Wayland display it stands
  // still: there the compositor places the island's layer surface and puts full-screen windows
  // over it, so nothing a check looks at can change.
  std::optional<std::uint64_t> change_count() const override;
  void on_change(std::function<void()> listener) override;

 private:
  std::atomic<bool> native_wayland_{false};
};

}  // namespace orv::platform::linux_backend
