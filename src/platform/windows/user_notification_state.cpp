#include "platform/windows/user_notification_state.hpp"

#include <windows.h>

#include <shellapi.h>

namespace orv::platform::windows_backend {

std::optional<UserNotificationState> notification_state_from_shell(int value) {
  if (value < static_cast<int>(UserNotificationState::NotPresent) ||
      value > static_cast<int>(UserNotificationState::App)) {
    return std::nullopt;
  }
  return static_cast<UserNotificationState>(value);
}

std::optional<UserNotificationState> ShellUserNotificationState::query() {
  QUERY_USER_NOTIFICATION_STATE state{};
  if (FAILED(::SHQueryUserNotificationState(&state))) return std::nullopt;
  return notification_state_from_shell(static_cast<int>(state));
}

}  // namespace orv::platform::windows_backend
