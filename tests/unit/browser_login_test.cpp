// Sign-in through the system's browser: the proof-key values, the sign-in address, and which
// login links complete it, on the manual clock.

#include <gmock/gmock.h>

#include <set>

#include "core/browser_login/browser_login.hpp"
#include "core/browser_login_commands.hpp"
#include "core/browser_login/pkce.hpp"
#include "core_fixture.hpp"
#include "core/deep_links.hpp"
#include "url/form_urlencoded.hpp"

namespace orv::testing {
namespace {

// 43 characters of the URL-safe base64 alphabet: 32 random bytes, unpadded. (Written out:
// GoogleTest's regular expressions on Windows have no character classes.)
MATCHER(IsUrlSafeToken, "43 URL-safe base64 characters") {
  return arg.size() == 43 &&
         arg.find_first_not_of(
             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
             std::string::npos;
}

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(PkceTest, MatchesTheWorkedExampleOfTheStandard) {
  // RFC 7636, appendix B: the octets, the verifier they encode, and its S256 challenge.
  const std::vector<unsigned char> octets = {116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,
                                             125, 216, 173, 187, 186, 22,  212, 37,  77,  105, 214,
                                             191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
  auto verifier = browser_login::random_token([&](std::span<unsigned char> out) {
    std::copy(octets.begin(), octets.end(), out.begin());
    return Status::success();
  });
  ASSERT_TRUE(verifier.ok());
  EXPECT_EQ(*verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  EXPECT_EQ(browser_login::challenge(*verifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(PkceTest, SystemTokensAre43UrlSafeCharactersAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string token = browser_login::random_token_or_abort();
    EXPECT_THAT(token, IsUrlSafeToken());
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(PkceTest, RandomSourceFailureIsAnErrorNeverAWeakToken) {
  auto token = browser_login::random_token(
      [](std::span<unsigned char>) -> Status { return make_error("ENOSYS"); });
  EXPECT_FALSE(token.ok());
}

class BrowserLoginTest : public CoreTest {
 protected:
  static constexpr const char* PANEL = "https://painel.example/sub/pasta?x=1";

  void SetUp() override {
    given_panel(PANEL);
    start();
  }

  struct Started {
    std::string state;
    std::string challenge;
  };

  // Starts a sign-in and reads what the browser was sent.
  Started start_login() {
    auto answer = start_browser_login(*app, {}, {});
    EXPECT_TRUE(answer.ok());
    EXPECT_EQ(answer ? answer->dump() : "", "null");
    auto opened = url::parse(opener.opened.back());
    EXPECT_TRUE(opened);
    EXPECT_EQ(opened->origin().serialize(), "https://painel.example");
    EXPECT_EQ(opened->pathname(), "/admin/entrar-no-app");
    auto pairs = url::parse_form_urlencoded(opened->query().value_or(""));
    EXPECT_EQ(pairs.size(), 2u);
    if (pairs.size() != 2) return {};
    EXPECT_EQ(pairs[0].first, "state");
    EXPECT_EQ(pairs[1].first, "challenge");
    return {pairs[0].second, pairs[1].second};
  }

  void link(const std::string& code, const std::string& state) {
    main().navigations.clear();
    main().calls.clear();
    handle_deep_links(*app, {*url::parse("orvvesk://login?code=" + code + "&state=" + state)});
  }

  // The verifier the main window claimed with, when it was sent to the claim address.
  std::optional<std::string> claimed_verifier(const std::string& code) {
    if (main().navigations.size() != 1) return std::nullopt;
    auto claim = url::parse(main().navigations.front());
    EXPECT_TRUE(claim);
    EXPECT_EQ(claim->origin().serialize(), "https://painel.example");
    EXPECT_EQ(claim->pathname(), "/admin/api/desktop-handoff/claim");
    auto pairs = url::parse_form_urlencoded(claim->query().value_or(""));
    EXPECT_EQ(pairs.size(), 2u);
    if (pairs.size() != 2) return std::nullopt;
    EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"code", code}));
    EXPECT_EQ(pairs[1].first, "verifier");
    return pairs[1].second;
  }
};

TEST_F(BrowserLoginTest, CompletedSignInClaimsWithTheVerifierOfTheChallenge) {
  const Started started = start_login();
  EXPECT_THAT(started.state, IsUrlSafeToken());
  EXPECT_THAT(started.challenge, IsUrlSafeToken());
  app->state.notification_target.remember({"https://painel.example/admin/chat/9", tasks.now()});
  main().hide();

  // A code needing escapes arrives decoded from the link and leaves escaped again.
  link("a%2Bb%20c%26d", started.state);
  auto verifier = claimed_verifier("a+b c&d");
  ASSERT_TRUE(verifier);
  EXPECT_THAT(*verifier, IsUrlSafeToken());
  EXPECT_NE(*verifier, started.state);
  EXPECT_EQ(browser_login::challenge(*verifier), started.challenge);
  EXPECT_THAT(main().navigations.front(), ::testing::HasSubstr("?code=a%2Bb+c%26d&verifier="));
  EXPECT_THAT(main().calls, ElementsAre("show", "unminimize", "focus"));
  EXPECT_FALSE(app->state.notification_target.take()) << "the remembered target must be dropped";

  // The same link again: the sign-in was used up.
  link("a%2Bb%20c%26d", started.state);
  EXPECT_THAT(main().navigations, IsEmpty());
  EXPECT_THAT(main().calls, IsEmpty());
}

struct AgeCase {
  int seconds;
  bool completes;
};

class SignInAgeTest : public BrowserLoginTest, public ::testing::WithParamInterface<AgeCase> {};

TEST_P(SignInAgeTest, OnlyAFreshSignInCompletes) {
  const Started started = start_login();
  tasks.advance(std::chrono::seconds(GetParam().seconds));
  link("c", started.state);
  EXPECT_EQ(claimed_verifier("c").has_value(), GetParam().completes) << GetParam().seconds;
}

INSTANTIATE_TEST_SUITE_P(Ages, SignInAgeTest,
                         ::testing::Values(AgeCase{599, true}, AgeCase{600, true},
                                           AgeCase{601, false}));

TEST_F(BrowserLoginTest, OnlyTheLatestOfTwoStartsCompletes) {
  const Started first = start_login();
  const Started second = start_login();
  EXPECT_NE(first.state, second.state);
  // The first tab's link discards the pending sign-in without claiming.
  link("c1", first.state);
  EXPECT_THAT(main().navigations, IsEmpty());
  link("c2", second.state);
  EXPECT_THAT(main().navigations, IsEmpty());

  const Started third = start_login();
  link("c3", third.state);
  auto verifier = claimed_verifier("c3");
  ASSERT_TRUE(verifier);
  EXPECT_EQ(browser_login::challenge(*verifier), third.challenge);
}

TEST_F(BrowserLoginTest, WrongStateUsesUpTheSignIn) {
  const Started started = start_login();
  std::string wrong = started.state;
  wrong.back() = wrong.back() == 'A' ? 'B' : 'A';
  link("c", wrong);
  link("c", started.state.substr(0, 42));
  link("c", started.state);
  EXPECT_THAT(main().navigations, IsEmpty());
}

TEST_F(BrowserLoginTest, OpenerFailureRejectsButKeepsTheSignIn) {
  opener.error = "nenhum navegador";
  auto answer = start_browser_login(*app, {}, {});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "nenhum navegador");
  auto opened = url::parse(opener.opened.back());
  const std::string state = url::parse_form_urlencoded(*opened->query()).front().second;
  link("c", state);
  EXPECT_TRUE(claimed_verifier("c"));
}

TEST_F(BrowserLoginTest, WithoutPanelNothingIsStartedOrCompleted) {
  const Started started = start_login();
  ASSERT_TRUE(app->state.settings.write([](settings::Settings& s) {
    s.server_url.reset();
    return true;
  }));
  link("c", started.state);
  EXPECT_THAT(main().navigations, IsEmpty());

  opener.opened.clear();
  auto answer = start_browser_login(*app, {}, {});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "sem servidor configurado");
  EXPECT_THAT(opener.opened, IsEmpty());
  EXPECT_FALSE(app->state.pending_login.take());
}

TEST(BrowserLoginDeathTest, RandomSourceFailureStopsTheProcess) {
  EXPECT_DEATH(browser_login::random_token_or_abort(
                   [](std::span<unsigned char>) -> Status { return make_error("EIO"); }),
               "gerador aleatório do sistema");
}

}  // namespace
}  // namespace orv::testing
