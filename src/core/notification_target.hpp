#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "platform/tasks.hpp"

namespace orv {

// How long a remembered conversation stays worth opening when the user comes back.
inline constexpr std::chrono::seconds NOTIFICATION_TARGET_MAX_AGE{600};

struct NotificationTarget {
  std::string url;
  platform::Clock::time_point remembered_at;
};

// The conversation of the last native notification, kept until the main window regains
// the focus.
class NotificationTargetSlot {
 public:
  void remember(NotificationTarget target) {
    std::lock_guard lock(mutex_);
    target_ = std::move(target);
  }
  // Empties the slot and answers what it held.
  std::optional<NotificationTarget> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(target_, std::nullopt);
  }
  void forget() { (void)take(); }

 private:
  std::mutex mutex_;
  std::optional<NotificationTarget> target_;
};

}  // namespace orv
