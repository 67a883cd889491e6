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
  // Sleeps for `period`, or less when the link is closed or nudged meanwhile (a nudge that
  // came while nobody slept ends the next sleep at once). Answers whether the link is still
  // open.
  bool sleep_for(std::chrono::steady_clock::duration period) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, period, [this] { return closed_ || nudged_; });
    nudged_ = false;
    return !closed_;
  }

  // Ends the current or the next sleep early: something may be due before it would end. A
  // burst of nudges before the sleeper wakes is one wake-up.
  void nudge() {
    {
      std::lock_guard lock(mutex_);
      if (nudged_) return;
      nudged_ = true;
    }
    wake_.notify_all();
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
    wake_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool closed_ = false;
  bool nudged_ = false;
};

}  // namespace orv
