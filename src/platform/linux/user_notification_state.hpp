#pragma once

// Whether the user is busy with a full-screen program, read the EWMH way: the window manager's
// active window (_NET_ACTIVE_WINDOW on the root window) and its _NET_WM_STATE. Uses an X
// connection of its own, not GTK's. Ask it on the main thread only: it installs Xlib's
// process-wide error handler, which GTK's connection shares, and background work reaches it
// through the window shell's post.

#include <memory>
#include <mutex>

#include "platform/user_notification_state.hpp"

typedef struct _XDisplay Display;

namespace orv::platform::linux_backend {

class EwmhUserNotificationState final : public UserNotificationStateQuery {
 public:
  EwmhUserNotificationState() = default;
  ~EwmhUserNotificationState() override;
  EwmhUserNotificationState(const EwmhUserNotificationState&) = delete;
  EwmhUserNotificationState& operator=(const EwmhUserNotificationState&) = delete;

  // Busy while the active window is full screen; AcceptsNotifications otherwise (also with no
  // active window); empty when the display cannot be reached or no EWMH window manager runs.
  std::optional<UserNotificationState> query() override;

 private:
  struct DisplayCloser {
    void operator()(Display* display) const;
  };

  std::mutex mutex_;
  std::unique_ptr<Display, DisplayCloser> display_;
};

}  // namespace orv::platform::linux_backend
