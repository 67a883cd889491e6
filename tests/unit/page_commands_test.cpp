// The commands and notifications behind the main window's page scripts, and what the window's
// rules may hand to the system's browser without the user.

#include <gmock/gmock.h>

#include "core_fixture.hpp"
#include "core/island/island.hpp"
#include "core/main_window.hpp"
#include "core/notification_text.hpp"
#include "core/page_commands.hpp"

namespace orv::testing {
namespace {

using platform::FrameKind;
using platform::NavigationStart;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Calls the page commands and navigation rules as the main window's pages would, then reads the
// fake window, notifier and opener. A remembered address waits in app->state.notification_target
// until the window regains focus or a notification click settles it. Sent notifications may also
// carry a click callback, which tests invoke by hand. Tests that expect a target to be stored must
// first mark the window as unfocused, and time moves only when a test advances the fake clock.
constexpr const char* PANEL = "https://p.example.com/";

class PageCommandsTest : public CoreTest {
 protected:
  // The caller is passed as the main window with PANEL even when no panel is configured, so the
  // "sem servidor" answer has to come from the settings and not from the caller.
  CommandResult remember(const std::string& url) {
    return remember_notification(*app, {MAIN_WINDOW, PANEL}, Args{{"url", url}});
  }
};

// Both addresses are std::string because the huge cases are built at run time. An empty rejection
// means the command must succeed.
struct RememberCase {
  const char* name;
  bool with_panel;
  std::string url;
  const char* rejection;  // empty: accepted
  std::string stored;     // empty: nothing stored
};

class RememberNotificationTest : public PageCommandsTest,
                                 public ::testing::WithParamInterface<RememberCase> {};

TEST_P(RememberNotificationTest, ResolvesAgainstThePanelAndKeepsOnlyItsConversations) {
  const RememberCase& c = GetParam();
  if (c.with_panel) given_panel(PANEL);
  start();
  // A focused window stores nothing, so without this line the accepted cases would find no target.
  main().focused = false;
  auto answer = remember(c.url);
  if (*c.rejection != '\0') {
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.rejection);
  } else {
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_TRUE(answer.value().is_null());
  }
  auto target = app->state.notification_target.take();
  // A missing target is compared as an empty string, so the refused cases also prove that nothing
  // was stored despite the error.
  EXPECT_EQ(target ? target->url : "", c.stored);
}

// The path has 6 + 1,048,576 characters. It shows that size alone neither rejects an address on
// the panel nor changes the reason given for one elsewhere.
const std::string HUGE_PATH = "/chat/" + std::string(1 << 20, 'c');

// Relative addresses resolve against the panel's root, so "chat/2?x=1#m" gains a slash and keeps
// its query and fragment. An explicit :443 disappears in the stored form, while :8443 or http is
// another server. The script address parses and is refused for being off the panel; the unclosed
// bracket cannot be parsed and gets the other message.
INSTANTIATE_TEST_SUITE_P(
    Cases, RememberNotificationTest,
    ::testing::Values(
        RememberCase{"no_panel", false, "/chat/1", "sem servidor", ""},
        RememberCase{"relative", true, "/chat/1", "", "https://p.example.com/chat/1"},
        RememberCase{"relative_without_slash", true, "chat/2?x=1#m", "",
                     "https://p.example.com/chat/2?x=1#m"},
        RememberCase{"absolute", true, "https://p.example.com:443/admin/chat/3", "",
                     "https://p.example.com/admin/chat/3"},
        RememberCase{"other_host", true, "https://example.org/chat/1", "fora do servidor do Vesk",
                     ""},
        RememberCase{"other_port", true, "https://p.example.com:8443/chat",
                     "fora do servidor do Vesk", ""},
        RememberCase{"other_scheme", true, "http://p.example.com/chat", "fora do servidor do Vesk",
                     ""},
        RememberCase{"script_url", true, "javascript:alert(1)", "fora do servidor do Vesk", ""},
        RememberCase{"malformed", true, "https://[::1/chat", "endereço inválido", ""},
        RememberCase{"huge_on_panel", true, HUGE_PATH, "", "https://p.example.com" + HUGE_PATH},
        RememberCase{"huge_elsewhere", true, "https://example.org" + HUGE_PATH,
                     "fora do servidor do Vesk", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Remembering while focused succeeds without storing, and it also clears what was there: "/chat/1"
// is gone although the second call named "/chat/2". Otherwise a later focus event could open a
// conversation that is out of date.
TEST_F(PageCommandsTest, WhileTheWindowHasTheFocusNothingIsRememberedAndOldTargetsGo) {
  given_panel(PANEL);
  start();
  main().focused = false;
  ASSERT_TRUE(remember("/chat/1").ok());
  main().focused = true;
  ASSERT_TRUE(remember("/chat/2").ok());
  EXPECT_FALSE(app->state.notification_target.take());
}

TEST_F(PageCommandsTest, TheWindowComingBackWithin600SecondsOpensTheConversation) {
  given_panel(PANEL);
  start();
  // The same limit as for a target set directly, here reached through the command: 599 seconds
  // opens and 600 does not.
  for (auto [age, opens] : {std::pair{599, true}, std::pair{600, false}}) {
    // Reset in each round, because remember() stores nothing while the window counts as focused.
    main().focused = false;
    main().navigations.clear();
    ASSERT_TRUE(remember("/chat/7").ok());
    tasks.advance(std::chrono::seconds(age));
    shell.fire(MAIN_WINDOW, platform::WindowEvent::FocusIn);
    EXPECT_EQ(main().navigations, opens ? std::vector<std::string>{"https://p.example.com/chat/7"}
                                        : std::vector<std::string>{})
        << age;
  }
}

// No caller and no panel are given, so the answers depend on the address and the opener alone.
TEST_F(PageCommandsTest, OpenExternalAnswersTheRulesMessages) {
  start();
  EXPECT_TRUE(open_external(*app, {}, Args{{"url", " https://example.org/a "}}).ok());
  EXPECT_EQ(open_external(*app, {}, Args{{"url", "ftp://example.org/"}}).error(),
            "esquema não permitido: ftp");
  EXPECT_EQ(open_external(*app, {}, Args{{"url", "palavras"}}).error(), "endereço inválido");
  opener.error = "nenhum navegador";
  EXPECT_EQ(open_external(*app, {}, Args{{"url", "mailto:a@b.example"}}).error(),
            "nenhum navegador");
  // The two refused addresses are missing, but the mailto one is listed although its open failed:
  // the fake records an address even when it reports an error.
  EXPECT_THAT(opener.opened, ElementsAre("https://example.org/a", "mailto:a@b.example"));
}

// The page both shows a notification and remembers its conversation. A click must serve both,
// navigating once and clearing the remembered target so that the next focus does not navigate
// again.
TEST_F(PageCommandsTest, AClickOnANotificationOpensItsConversationAtOnce) {
  given_panel(PANEL);
  start();
  main().focused = false;
  main().hide();
  show_page_notification(*app, "Nova mensagem", "Ana respondeu", "/chat/c-1");
  ASSERT_TRUE(remember("/chat/c-1").ok());
  ASSERT_EQ(notifier.sent.size(), 1u);
  // Fatal, because the callback is invoked below and an empty one cannot be called.
  ASSERT_TRUE(notifier.sent[0].clicked);
  EXPECT_EQ(notifier.sent[0].title, "Nova mensagem");
  EXPECT_EQ(notifier.sent[0].body, "Ana respondeu");

  notifier.sent[0].clicked();
  EXPECT_THAT(main().navigations, ElementsAre("https://p.example.com/chat/c-1"));
  EXPECT_TRUE(main().visible);
  EXPECT_TRUE(main().focused);
  // Answered by the click: coming back to the window later opens nothing more.
  EXPECT_FALSE(app->state.notification_target.take());
}

// No address, an address on another site and an address that cannot be parsed all leave the
// callback empty, so a click has no conversation to open.
TEST_F(PageCommandsTest, OnlyNotificationsOfThePanelsConversationsAreClickable) {
  given_panel(PANEL);
  start();
  show_page_notification(*app, "a", "", "");
  show_page_notification(*app, "b", "", "https://example.org/chat/1");
  show_page_notification(*app, "c", "", "https://[::1");
  for (const auto& sent : notifier.sent) EXPECT_FALSE(sent.clicked) << sent.title;
}

// The address is checked again at click time. The callback was made for a conversation on the
// first server, and after the change it may no longer navigate there, though it still brings up
// the window.
TEST_F(PageCommandsTest, AClickAfterTheServerChangedOnlyShowsTheWindow) {
  given_panel(PANEL);
  start();
  show_page_notification(*app, "a", "", "/chat/1");
  app->state.settings.write([](settings::Settings& settings) {
    settings.server_url = "https://q.example.com/";
    return true;
  });
  // Cleared right before the click, so that only navigations caused by the callback count.
  main().navigations.clear();
  notifier.sent.at(0).clicked();
  EXPECT_THAT(main().navigations, IsEmpty());
  EXPECT_TRUE(main().visible);
}

// max counts characters, not bytes, and includes the ellipsis. The text is a std::string so that
// it can hold a zero byte.
struct TextCase {
  const char* name;
  std::string text;
  std::size_t max;
  bool line_breaks;
  std::string expected;
};

class NotificationTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(NotificationTextTest, ShortensAndCleans) {
  const TextCase& c = GetParam();
  EXPECT_EQ(shorten_notification_text(c.text, c.max, c.line_breaks), c.expected);
}

// Over the limit, one place goes to the ellipsis: "abcdef" with 5 becomes four letters and "…".
// Each control character becomes one space; with line breaks allowed "\n" stays but "\r" still
// turns into a space, so "b\r\nc" gives "b \nc". Invalid UTF-8 yields one replacement character
// per byte, three for the encoded surrogate. The explicit length 10 keeps the text after the zero
// byte, and the split literals stop a following letter from being read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotificationTextTest,
    ::testing::Values(TextCase{"plain", "Olá, Ana", 10, false, "Olá, Ana"},
                      TextCase{"exactly_the_limit", "abcde", 5, false, "abcde"},
                      TextCase{"one_over", "abcdef", 5, false, "abcd…"},
                      TextCase{"cut_counts_characters_not_bytes", "ããããããã", 4, false, "ããã…"},
                      TextCase{"emoji_kept_whole", "😀😀😀", 2, false, "😀…"},
                      TextCase{"controls_become_spaces",
                               std::string("a\0b\x07"
                                           "c\x1b[1m\x7f",
                                           10),
                               20, false, "a b c [1m "},
                      TextCase{"c1_controls",
                               "a\xc2\x85"
                               "b",
                               10, false, "a b"},
                      TextCase{"line_breaks_kept_in_bodies", "a\nb\r\nc", 10, true, "a\nb \nc"},
                      TextCase{"line_breaks_dropped_in_titles", "a\nb", 10, false, "a b"},
                      TextCase{"broken_utf8", "a\xff\xc3(b\xed\xa0\x80", 20, false,
                               "a\xef\xbf\xbd\xef\xbf\xbd(b\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
                      TextCase{"megabyte", std::string(1 << 20, 'x'), 200, false,
                               std::string(199, 'x') + "…"}),
    [](const auto& info) { return std::string(info.param.name); });

// Refused navigations: who started them decides whether the browser opens.
class UnaskedOpensTest : public PageCommandsTest {
 protected:
  // Every test starts on an admin page of the panel, so the example.org targets are judged as
  // links leaving the panel and not as links from the setup page.
  void SetUp() override {
    given_panel(PANEL);
    start();
    main().url = "https://p.example.com/admin/";
  }
  bool navigate(const char* url, FrameKind frame, NavigationStart start) {
    return main_navigation_rule(*app, {url, frame, start});
  }
};

// All four are refused, so the return value cannot tell them apart and the opener's list decides.
// A sub-frame does not open the browser even after a user action. The last two run at the same
// clock time, which shows that a user's open does not use up the page's allowance.
TEST_F(UnaskedOpensTest, OnlyTopLevelLoadsOfTheUserOrTheTopPageOpenTheBrowser) {
  EXPECT_FALSE(navigate("https://example.org/frame", FrameKind::Sub, NavigationStart::User));
  EXPECT_FALSE(navigate("https://example.org/other", FrameKind::Main, NavigationStart::Other));
  EXPECT_FALSE(navigate("https://example.org/user", FrameKind::Main, NavigationStart::User));
  EXPECT_FALSE(navigate("https://example.org/top", FrameKind::Main, NavigationStart::TopPage));
  EXPECT_THAT(opener.opened, ElementsAre("https://example.org/user", "https://example.org/top"));
}

// The first of three page opens passes and starts the wait. At 1999 ms another is dropped; at 2000
// ms one passes again, so the limit is inclusive. Neither the dropped attempts nor the user's
// click at 1999 ms restart the wait, or the last open would be held back too.
TEST_F(UnaskedOpensTest, WithoutAGestureAtMostOneOpenEveryTwoSeconds) {
  for (int i = 0; i < 3; ++i) {
    navigate("https://example.org/pagina", FrameKind::Main, NavigationStart::TopPage);
  }
  tasks.advance(std::chrono::milliseconds(1999));
  navigate("https://example.org/cedo", FrameKind::Main, NavigationStart::TopPage);
  // The user's own clicks are never held back.
  navigate("https://example.org/clique", FrameKind::Main, NavigationStart::User);
  tasks.advance(std::chrono::milliseconds(1));
  navigate("https://example.org/depois", FrameKind::Main, NavigationStart::TopPage);
  EXPECT_THAT(opener.opened, ElementsAre("https://example.org/pagina", "https://example.org/clique",
                                         "https://example.org/depois"));
}

// The refused first call does not start the wait, so "b" opens straight after it. The clock does
// not move before "c", which is therefore held back.
TEST_F(UnaskedOpensTest, TheIslandFollowsTheSameRule) {
  EXPECT_FALSE(island_navigation_rule(
      *app, {"https://example.org/a", FrameKind::Main, NavigationStart::Other}));
  EXPECT_FALSE(island_navigation_rule(
      *app, {"https://example.org/b", FrameKind::Main, NavigationStart::TopPage}));
  EXPECT_FALSE(island_navigation_rule(
      *app, {"https://example.org/c", FrameKind::Main, NavigationStart::TopPage}));
  EXPECT_THAT(opener.opened, ElementsAre("https://example.org/b"));
}

TEST_F(PageCommandsTest, TheMainWindowCarriesThePageScriptsInOrder) {
  start();
  const auto& scripts = main().options.init_scripts;
  // Fatal, since the checks below index the list up to 2.
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_THAT(scripts[0].source, ::testing::HasSubstr("__ORV_VESK_DESKTOP__"));
  EXPECT_THAT(scripts[1].source, ::testing::HasSubstr("__ORV_VESK_LINKS__"));
  EXPECT_THAT(scripts[1].source, ::testing::HasSubstr("\"app.orvvesk.invalid\""));
  // No template marker may be left in the source: the host name checked above has to be filled in
  // before the page receives the script.
  EXPECT_THAT(scripts[1].source, ::testing::Not(::testing::HasSubstr("{{")));
  EXPECT_THAT(scripts[2].source, ::testing::HasSubstr("__ORV_VESK_FRAME_LINKS__"));
  EXPECT_EQ(scripts[0].frames, platform::ScriptFrames::TopOnly);
  EXPECT_EQ(scripts[1].frames, platform::ScriptFrames::TopOnly);
  // This script alone runs in sub-frames too; the first two are limited to the top page.
  EXPECT_EQ(scripts[2].frames, platform::ScriptFrames::AllFrames);
}

}  // namespace
}  // namespace orv::testing
