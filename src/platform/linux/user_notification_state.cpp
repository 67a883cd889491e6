#include "platform/linux/user_notification_state.hpp"

#include <utility>

#include "platform/linux/desktop_watch.hpp"

namespace orv::platform::linux_backend {

std::optional<UserNotificationState> EwmhUserNotificationState::query() {
  DesktopWatch* watch = DesktopWatch::of(gdk_display_get_default());
  if (watch == nullptr) return std::nullopt;
  auto full_screen = watch->active_window_full_screen();
  if (!full_screen) return std::nullopt;
  return *full_screen ? UserNotificationState::Busy : UserNotificationState::AcceptsNotifications;
}

std::optional<std::uint64_t> EwmhUserNotificationState::change_count() const {
  return DesktopWatch::change_count();
}

void EwmhUserNotificationState::on_change(std::function<void()> listener) {
  DesktopWatch::on_change(std::move(listener));
}

}  // namespace orv::platform::linux_backend
