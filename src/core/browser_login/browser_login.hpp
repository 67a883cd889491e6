#pragma once

// Sign-in through the system's browser: a panel page starts it, the browser signs the user in
// at the panel, and the panel's login link brings a one-time code back to the application,
// which claims it in the main window together with the proof key only it knows. This file
// holds the exchange itself; core/browser_login_commands carries it out on the application.

#include <optional>
#include <string>

#include "core/browser_login/pending_login.hpp"
#include "support/result.hpp"
#include "url/url.hpp"

namespace orv::browser_login {

inline constexpr const char* SIGN_IN_PATH = "/admin/entrar-no-app";
inline constexpr const char* CLAIM_PATH = "/admin/api/desktop-handoff/claim";

// A new sign-in: its fresh state and verifier, and the panel's sign-in address carrying the
// state and the verifier's challenge.
struct SignInStart {
  PendingLogin login;
  url::Url address;
};
Result<SignInStart> begin_sign_in(const url::Url& panel, platform::Clock::time_point now);

// The claim address for a login link's code and state, when they answer `pending` and it is
// fresh; nothing otherwise.
std::optional<url::Url> claim_address(const url::Url& panel, const PendingLogin& pending,
                                      const std::string& code, const std::string& state,
                                      platform::Clock::time_point now);

}  // namespace orv::browser_login
