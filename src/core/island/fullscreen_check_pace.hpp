#pragma once

// When the full-screen watcher queues a check on the main thread, and how long it sleeps
// after each wake-up. Where the system counts the changes of what the check looks at and
// says when the count moves, a check is due when the count moved or a check was requested,
// at most once a second (a check that moves the island asks for another, which must not
// spin while the window manager takes its time), and once a minute regardless, in case a
// change went unnoticed. In between the watcher sleeps until it is told of a change, so an
// idle desktop wakes nobody. Where the system does not count them, every wake-up is a check,
// once a second. Either way two checks are at least a second apart.

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/tasks.hpp"

namespace orv {

inline constexpr std::chrono::seconds FULLSCREEN_CHECK_PERIOD{1};
inline constexpr std::chrono::minutes FULLSCREEN_CHECK_FALLBACK_PERIOD{1};

class FullscreenCheckPace {
 public:
  struct Step {
    bool check;                       // queue a check now
    platform::Clock::duration sleep;  // then sleep this long, unless told of a change sooner
  };

  // A wake-up at `now`, with `change_count` as the system reads it now (empty: it does not
  // count) and whether a check was requested since the last one.
  Step wake(std::optional<std::uint64_t> change_count, bool requested,
            platform::Clock::time_point now) const {
    if (last_check_) {
      const auto since = now - *last_check_;
      // Woken early (a notice, a request): never two checks within a second.
      if (since < FULLSCREEN_CHECK_PERIOD) return {false, FULLSCREEN_CHECK_PERIOD - since};
      if (change_count && !requested && *change_count == checked_count_ &&
          since < FULLSCREEN_CHECK_FALLBACK_PERIOD) {
        return {false, FULLSCREEN_CHECK_FALLBACK_PERIOD - since};
      }
    }
    if (!change_count) return {true, FULLSCREEN_CHECK_PERIOD};
    return {true, FULLSCREEN_CHECK_FALLBACK_PERIOD};
  }

  // A check was queued with the count read before it: whatever moves the count later is
  // looked at by the next one.
  void checked(std::optional<std::uint64_t> change_count, platform::Clock::time_point now) {
    checked_count_ = change_count.value_or(0);
    last_check_ = now;
  }

 private:
  std::uint64_t checked_count_ = 0;
  std::optional<platform::Clock::time_point> last_check_;
};

}  // namespace orv
