#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/tasks.hpp"

namespace orv::browser_login {

// A sign-in older than this is never completed (exactly this old still is).
inline constexpr std::chrono::seconds PENDING_LOGIN_MAX_AGE{600};

// The sign-in started in the browser and not answered yet. Lives only in memory.
struct PendingLogin {
  std::string state;
  std::string verifier;
  platform::Clock::time_point created;
};

// At most one pending sign-in: a new one replaces it, and a login link takes it out.
class PendingLoginSlot {
 public:
  void replace(PendingLogin login) {
    std::lock_guard lock(mutex_);
    login_ = std::move(login);
  }
  std::optional<PendingLogin> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(login_, std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::optional<PendingLogin> login_;
};

}  // namespace orv::browser_login
