#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orv {

// What the full-screen watcher's thread shares with the island state. Nothing ever joins
// that thread, so it can outlive the App it watches: the island state closes the link when
// it goes away, and from then on neither the thread nor a check it already queued touches
// the App again.
class WatcherLink {
 public:
  // Sleeps for `period`, or less when the link is closed meanwhile. Answers whether the
  // link is still open.
  bool sleep_for(std::chrono::steady_clock::duration period) {
    std::unique_lock lock(mutex_);
    return !closed_cv_.wait_for(lock, period, [this] { return closed_; });
  }

  // Runs `action` unless the link is closed, holding it open meanwhile: closing waits for
  // a running action, so whatever the action reaches outlives it. Answers whether it ran.
  template <typename Action>
  bool while_open(Action&& action) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    action();
    return true;
  }

  bool is_open() const {
    std::lock_guard lock(mutex_);
    return !closed_;
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    closed_cv_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable closed_cv_;
  bool closed_ = false;
};

}  // namespace orv
