#pragma once

// What a window's navigation rule may hand to the system's browser. A refused load leaves for
// the browser only when it is a top-level load that the user (a gesture) or the top page
// started; one that page content started by itself, a frame above all, is only cancelled.
// Loads without a user gesture open the browser at most once per UNASKED_OPEN_INTERVAL, so no
// page can flood the desktop with browser windows.

#include <chrono>
#include <mutex>
#include <optional>

#include "platform/tasks.hpp"
#include "platform/window_shell.hpp"

namespace orv {

class App;

inline constexpr std::chrono::seconds UNASKED_OPEN_INTERVAL{2};

class UnaskedOpenLimit {
 public:
  // Whether an open without a user gesture may go at `now`; counts it when it may.
  bool admit(platform::Clock::time_point now);

 private:
  std::mutex mutex_;
  std::optional<platform::Clock::time_point> last_;
};

// Called for a navigation the window's rule refused: opens it outside as described above, or
// drops it (a dropped open over the limit is reported on standard error).
void open_refused_navigation(App& app, const platform::NavigationRequest& request);

}  // namespace orv
