/*
 * Builds the two panel addresses of a browser sign-in and decides whether a returning link may use
 * the second. The first step makes the state and verifier and sends out only the state and the
 * verifier's challenge; the second reveals the verifier, once the state matches and the age is
 * within the limit. Neither step keeps anything: the caller stores the pending sign-in between
 * them and passes in the time.
 */
#include "core/browser_login/browser_login.hpp"

#include "core/browser_login/pkce.hpp"
#include "platform/sha256.hpp"
#include "url/form_urlencoded.hpp"

namespace orv::browser_login {
namespace {

std::optional<url::Url> panel_address_with_query(const url::Url& panel, std::string_view path,
                                                 const url::FormPairs& query) {
  // Both paths start with a slash, so resolving against the panel keeps its scheme, host and port
  // and replaces its path and query.
  return url::parse(std::string(path) + "?" + url::serialize_form_urlencoded(query), &panel);
}

}  // namespace

Result<SignInStart> begin_sign_in(const url::Url& panel, platform::Clock::time_point now) {
  std::string state = random_token_or_abort();
  std::string verifier = random_token_or_abort();
  const std::string code_challenge = challenge(verifier);
  auto sign_in = panel_address_with_query(panel, SIGN_IN_PATH,
                                          {{"state", state}, {"challenge", code_challenge}});
  if (!sign_in) return make_error("endereço de entrada inválido");
  return SignInStart{{std::move(state), std::move(verifier), now}, std::move(*sign_in)};
}

std::optional<url::Url> claim_address(const url::Url& panel, const PendingLogin& pending,
                                      const std::string& code, const std::string& state,
                                      platform::Clock::time_point now) {
  if (!platform::constant_time_equal(state, pending.state)) return std::nullopt;
  if (now - pending.created > PENDING_LOGIN_MAX_AGE) return std::nullopt;
  return panel_address_with_query(panel, CLAIM_PATH,
                                  {{"code", code}, {"verifier", pending.verifier}});
}

}  // namespace orv::browser_login
