#pragma once

// The two background tasks of the updates: the periodic check, and the installation of a
// pending update once the application has been out of the user's sight for a while.

#include <chrono>

namespace orv {

class App;

inline constexpr std::chrono::seconds FIRST_CHECK_DELAY{20};
// Between the end of one periodic check and the start of the next.
inline constexpr std::chrono::seconds CHECK_INTERVAL{21600};
inline constexpr std::chrono::seconds IDLE_TICK{300};
inline constexpr int IDLE_CHECKS_TO_INSTALL = 2;

// Starts both tasks on the background runtime; they run until stop_update_tasks().
void start_update_tasks(App& app);

// Aborts transfers in progress, waits for update work that is running, and keeps every later
// task off the App. Call on the main thread before the App goes away.
void stop_update_tasks(App& app);

// Whether the user has the application in front of them: the island expanded, a full-screen
// program or presentation, or any window other than the island visible. Main thread only.
bool app_in_use(App& app);

// One idle check: counts towards the idle installation, or resets the count. Answers the new
// count. Exposed for the task and its tests.
int idle_install_tick(App& app, int idle_checks);

}  // namespace orv
