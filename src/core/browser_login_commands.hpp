#pragma once

// Sign-in through the system's browser, carried out on the application: the command a panel
// page calls, and the login link that completes it.

#include <string>

#include "core/commands.hpp"

namespace orv {

class App;

// The command: keeps a fresh state and verifier and opens the panel's sign-in page in the
// default browser with the state and the verifier's challenge. Rejects with
// "sem servidor configurado" without a panel, or with the opener's error text (the pending
// sign-in then stays, so a link that still arrives completes it).
CommandResult start_browser_login(App& app, const CallContext& context, const Args& args);

// A login link's code and state: when they answer the pending sign-in, fresh, the main window
// loads the panel's claim address with the code and the verifier and comes to the front. The
// pending sign-in is used up either way; every other outcome is silent.
void complete_browser_login(App& app, const std::string& code, const std::string& state);

}  // namespace orv
