/*
 * Connects the sign-in exchange to the application: the command stores a pending sign-in and opens
 * the browser, and the login link takes it out and loads the claim address in the main window.
 */
#include "core/browser_login_commands.hpp"

#include "core/app.hpp"
#include "core/browser_login/browser_login.hpp"
#include "core/main_window.hpp"

namespace orv {

CommandResult start_browser_login(App& app, const CallContext&, const Args&) {
  auto panel = app.state.settings.current_server();
  if (!panel) return make_error("sem servidor configurado");
  auto start = browser_login::begin_sign_in(*panel, app.services.tasks.now());
  if (!start) return make_error(start.error());
  // Stored before the browser opens, so a link finds it however soon it arrives. A second start
  // replaces the first, whose link then no longer matches.
  app.state.pending_login.replace(std::move(start->login));
  if (Status opened = app.services.opener.open_url(start->address.href()); !opened) {
    return make_error(opened.error());
  }
  return nlohmann::ordered_json(nullptr);
}

void complete_browser_login(App& app, const std::string& code, const std::string& state) {
  auto pending = app.state.pending_login.take();
  if (!pending) return;
  auto panel = app.state.settings.current_server();
  if (!panel || !app.main_window()) return;
  auto claim = browser_login::claim_address(*panel, *pending, code, state,
                                            app.services.tasks.now());
  if (!claim) return;
  // Must come before the window is shown: regaining focus opens a recently remembered notification
  // target, which would navigate away from the claim page.
  app.state.notification_target.forget();
  navigate_main_window(app, claim->href());
  show_main_window(app);
}

}  // namespace orv
