#pragma once

#include <optional>

namespace orv::platform {

// Whether the user is busy with something that should not be interrupted. The values follow
// the Windows QUERY_USER_NOTIFICATION_STATE numbering so both backends agree.
enum class UserNotificationState {
  NotPresent = 1,
  Busy = 2,  // a full-screen program
  RunningD3dFullScreen = 3,
  PresentationMode = 4,
  AcceptsNotifications = 5,
  QuietTime = 6,
  App = 7,
};

class UserNotificationStateQuery {
 public:
  virtual ~UserNotificationStateQuery() = default;
  // Empty when the system cannot tell.
  virtual std::optional<UserNotificationState> query() = 0;
};

}  // namespace orv::platform
