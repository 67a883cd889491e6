#pragma once

// Sign-in through the system's browser: a panel page starts it, the browser signs the user in
// at the panel, and the panel's login link brings a one-time code back to the application,
// which claims it in the main window together with the proof key only it knows.

#include <string>

#include "core/commands.hpp"

namespace orv {

class App;

inline constexpr const char* SIGN_IN_PATH = "/admin/entrar-no-app";
inline constexpr const char* CLAIM_PATH = "/admin/api/desktop-handoff/claim";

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
