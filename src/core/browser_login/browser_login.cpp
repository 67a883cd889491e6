#include "core/browser_login/browser_login.hpp"

#include "core/browser_login/pkce.hpp"
#include "core/app.hpp"
#include "core/main_window.hpp"
#include "url/form_urlencoded.hpp"
#include "platform/sha256.hpp"
#include "url/url.hpp"

namespace orv {
namespace {

std::optional<url::Url> panel_address_with_query(const url::Url& panel, std::string_view path,
                                                 const url::FormPairs& query) {
  return url::parse(std::string(path) + "?" + url::serialize_form_urlencoded(query), &panel);
}

}  // namespace

CommandResult start_browser_login(App& app, const CallContext&, const Args&) {
  auto panel = app.state.settings.current_server();
  if (!panel) return make_error("sem servidor configurado");
  std::string state = browser_login::random_token_or_abort();
  std::string verifier = browser_login::random_token_or_abort();
  const std::string challenge = browser_login::challenge(verifier);
  auto sign_in =
      panel_address_with_query(*panel, SIGN_IN_PATH, {{"state", state}, {"challenge", challenge}});
  if (!sign_in) return make_error("endereço de entrada inválido");
  app.state.pending_login.replace(
      {std::move(state), std::move(verifier), app.services.tasks.now()});
  if (Status opened = app.services.opener.open_url(sign_in->href()); !opened) {
    return make_error(opened.error());
  }
  return nlohmann::ordered_json(nullptr);
}

void complete_browser_login(App& app, const std::string& code, const std::string& state) {
  auto pending = app.state.pending_login.take();
  if (!pending) return;
  if (!platform::constant_time_equal(state, pending->state)) return;
  if (app.services.tasks.now() - pending->created > browser_login::PENDING_LOGIN_MAX_AGE) return;
  auto panel = app.state.settings.current_server();
  if (!panel || !app.main_window()) return;
  auto claim = panel_address_with_query(*panel, CLAIM_PATH,
                                        {{"code", code}, {"verifier", pending->verifier}});
  if (!claim) return;
  app.state.notification_target.forget();
  navigate_main_window(app, claim->href());
  show_main_window(app);
}

}  // namespace orv
