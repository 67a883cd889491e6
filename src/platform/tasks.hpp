#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace orv::platform {

using Clock = std::chrono::steady_clock;

// The background task runtime: work off the main thread, timers, and the clock they run on
// (a manual clock in tests, so long waits run instantly).
class TaskRuntime {
 public:
  virtual ~TaskRuntime() = default;
  virtual Clock::time_point now() const = 0;
  // Runs `task` on a background thread as soon as possible.
  virtual void spawn(std::function<void()> task) = 0;
  // Runs `task` on a background thread once `delay` has passed on this runtime's clock.
  virtual void spawn_after(Clock::duration delay, std::function<void()> task) = 0;
  // Blocks the calling background task for `duration` of this runtime's clock.
  virtual void sleep_for(Clock::duration duration) { std::this_thread::sleep_for(duration); }
};

}  // namespace orv::platform
