#pragma once

// What the user does with updates: the settings page's two commands and the tray entry's
// action (also the idle installation's).

#include <chrono>

#include "core/commands.hpp"

namespace orv {

class App;

inline constexpr std::chrono::milliseconds CHECK_WAIT_STEP{500};
inline constexpr int CHECK_WAIT_STEPS = 180;

// Waits up to 90 seconds for a check already running, then answers from the pending update or
// runs a check of its own. Never rejects. Runs on the background runtime.
CommandResult check_updates(App& app, const CallContext&, const Args&);

// Installs the pending update and restarts; rejects when nothing is pending or the
// installation fails (the update is dropped either way).
CommandResult install_update(App& app, const CallContext&, const Args&);

// Installs the pending update and restarts; with nothing pending, starts a check in the
// background instead. A failed installation is told by notification.
void install_or_check(App& app);

}  // namespace orv
