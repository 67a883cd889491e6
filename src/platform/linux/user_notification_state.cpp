#include "platform/linux/user_notification_state.hpp"

#include <utility>

#include "platform/linux/desktop_watch.hpp"

namespace orv::platform::linux_backend {

std::optional<UserNotificationState> EwmhUserNotificationState::query() {
  GdkDisplay* display = gdk_display_get_default();
  DesktopWatch* watch = DesktopWatch::of(display);
  if (watch == nullptr) {
    if (display != nullptr) native_wayland_.store(true);
    return std::nullopt;
  }
  auto full_screen = watch->active_window_full_screen();
  if (!full_screen) return std::nullopt;
  return *full_screen ? UserNotificationState::Busy : UserNotificationState::AcceptsNotifications;
}

std::optional<std::uint64_t> EwmhUserNotificationState::change_count() const {
  if (native_wayland_.load()) return 0;
  return DesktopWatch::change_count();
}

void EwmhUserNotificationState::on_change(std::function<void()> listener) {
  DesktopWatch::on_change(std::move(listener));
}

}  // namespace orv::platform::linux_backend
