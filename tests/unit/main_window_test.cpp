// The main window: its first page, the panel paths, its guards and the area it remembers.

#include <gmock/gmock.h>

#include "core_fixture.hpp"
#include "core/external_open.hpp"
#include "core/main_window.hpp"
#include "core/navigation_rules.hpp"

namespace orv::testing {
namespace {

using platform::FrameKind;

// Each test stages the stored settings, calls start(), then changes the fake main window or fires
// an event at it and reads what the fakes recorded. The settings file or panel comes first,
// because start() picks the first page from it. The rules under test answer through a return value
// and also through side effects, so many tests check both the answer and the addresses that
// reached the opener. The app, shell, opener and clock are fixture members shared by the steps of
// a test, which is why loops and later steps clear the recordings they are about to check.
class MainWindowTest : public CoreTest {};

// One stored settings file and the page the window must open with. The JSON is written as raw
// text, so a case can hold an address the settings code cannot parse.
struct StartCase {
  const char* name;
  const char* settings;  // empty: no file
  const char* expected;  // "local:" = a local page
};

class StartPageTest : public MainWindowTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartPageTest, FollowsTheStoredAddressAndArea) {
  const StartCase& c = GetParam();
  // With an empty string no file is written at all, which is a different start from a file without
  // an address.
  if (*c.settings) given_settings_file(c.settings);
  start();
  std::string expected(c.expected);
  // The prefix is six characters long, so "local:index.html" passes "index.html" to local(). Other
  // expectations are compared as complete addresses.
  if (expected.starts_with("local:")) expected = local(expected.substr(6));
  EXPECT_EQ(main().url, expected);
  EXPECT_EQ(main().options.title, "Orv Vesk");
  EXPECT_EQ(main().options.inner_size, (platform::Size{1180, 800}));
  EXPECT_EQ(main().options.min_inner_size, (platform::Size{380, 560}));
  EXPECT_TRUE(main().visible);
}

// An address that cannot be parsed ends on the same local page as having no file. With a valid
// address the area decides the path: a missing member_area counts as the admin area and adds
// "admin/", while true opens the panel's root.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartPageTest,
    ::testing::Values(
        StartCase{"no_file", "", "local:index.html"},
        StartCase{"unparsable_address", R"({"server_url": "no scheme"})", "local:index.html"},
        StartCase{"admin_area", R"({"server_url": "https://p.example.com/"})",
                  "https://p.example.com/admin/"},
        StartCase{"member_area", R"({"server_url": "https://p.example.com/", "member_area": true})",
                  "https://p.example.com/"}),
    [](const auto& info) { return std::string(info.param.name); });

// ElementsAre checks the whole call list in order. The first "hide" is the test's own, and the
// other three show that a hidden or minimized window is brought back and then focused, even when
// there is no panel to open.
TEST_F(MainWindowTest, OpenPanelPathWithoutPanelShowsTheSetupPageAndTheWindow) {
  start();
  main().hide();
  open_panel_path(*app, "/chat");
  EXPECT_EQ(main().url, local("/index.html"));
  EXPECT_THAT(main().calls, ::testing::ElementsAre("hide", "show", "unminimize", "focus"));
}

// A page shown, a stored flag and a requested path. Page and flag disagree in the admin_page and
// member_page cases, so those fail if the flag is consulted first.
struct AreaCase {
  const char* name;
  const char* shown;  // page the main window shows
  bool stored_member;
  const char* path;
  const char* expected;
};

class OpenPanelPathTest : public MainWindowTest, public ::testing::WithParamInterface<AreaCase> {};

TEST_P(OpenPanelPathTest, ChoosesTheAreaFromThePageShownThenTheFlag) {
  const AreaCase& c = GetParam();
  given_panel("https://p.example.com/", c.stored_member);
  start();
  // Assigning the field skips the page load handling, which could rewrite the stored area and undo
  // the flag staged above.
  main().url = c.shown;
  open_panel_path(*app, c.path);
  EXPECT_EQ(main().url, c.expected);
  EXPECT_TRUE(main().visible);
  EXPECT_TRUE(main().focused);
}

// A page under /admin/ turns "/chat?voz=1" into "/admin/chat?voz=1" although the flag says member,
// and the panel's root does the reverse. A page under /member/ names neither area, so the flag
// decides, as it does on the setup page. The /admin/ path of another site does not count either:
// with the member flag, "/" opens the panel's root. The query survives in both areas.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenPanelPathTest,
    ::testing::Values(AreaCase{"admin_page", "https://p.example.com/admin/x", true, "/chat?voz=1",
                               "https://p.example.com/admin/chat?voz=1"},
                      AreaCase{"member_page", "https://p.example.com/", false, "/chat?voz=1",
                               "https://p.example.com/chat?voz=1"},
                      AreaCase{"neutral_page_flag_member", "https://p.example.com/member/x", true,
                               "/chat", "https://p.example.com/chat"},
                      AreaCase{"neutral_page_flag_admin", "https://p.example.com/member/x", false,
                               "/chat", "https://p.example.com/admin/chat"},
                      AreaCase{"setup_page_flag_admin",
                               "orvvesk-app://app.orvvesk.invalid/index.html", false, "/",
                               "https://p.example.com/admin/"},
                      AreaCase{"other_site_flag_member", "https://other.example.com/admin/", true,
                               "/", "https://p.example.com/"}),
    [](const auto& info) { return std::string(info.param.name); });

// Failing to read the current address must not stop the navigation. The result is taken from the
// recorded navigations, and the true flag yields "/chat" without the admin prefix.
TEST_F(MainWindowTest, UnreadableCurrentUrlFallsBackToTheFlag) {
  given_panel("https://p.example.com/", true);
  start();
  main().url_readable = false;
  open_panel_path(*app, "/chat");
  EXPECT_EQ(main().navigations.back(), "https://p.example.com/chat");
}

// An explicit request to open a path replaces a pending conversation. If the target stayed, the
// next focus event would move the user away from the page just asked for.
TEST_F(MainWindowTest, OpenPanelPathForgetsTheNotificationTarget) {
  given_panel("https://p.example.com/");
  start();
  // The target is stamped with the fake clock's current time, so it has not expired and its
  // absence below comes from open_panel_path.
  app->state.notification_target.remember({"https://p.example.com/chat/9", tasks.now()});
  open_panel_path(*app, "/");
  EXPECT_FALSE(app->state.notification_target.take());
}

// Navigation rule: (page shown, target, frame) -> stays inside / goes outside / cancelled.
enum class Expect { Inside, Outside, Cancelled };

// A shown value of "setup" stands for the local page, whose address is built at run time. The
// frame comes last with a default, so just the cases about sub-frames or embeds in them need to
// name it.
struct NavigationCase {
  const char* name;
  bool with_panel;
  const char* shown;
  const char* target;
  Expect expect;
  FrameKind frame = FrameKind::Main;
};

class NavigationRuleTest : public MainWindowTest,
                           public ::testing::WithParamInterface<NavigationCase> {};

TEST_P(NavigationRuleTest, KeepsThePanelInsideAndSendsTheRestOut) {
  const NavigationCase& c = GetParam();
  if (c.with_panel) given_panel("https://p.example.com/");
  start();
  main().url = std::string(c.shown) == "setup" ? local("/index.html") : c.shown;
  // The returned bool separates Inside from the other two outcomes. Outside and Cancelled both
  // return false and differ only in whether the opener received an address, hence the second check
  // below.
  bool allowed = main_navigation_rule(*app, {c.target, c.frame});
  EXPECT_EQ(allowed, c.expect == Expect::Inside);
  if (c.expect == Expect::Outside) {
    // The wildcard accepts any address but requires exactly one, so a link opened twice fails.
    EXPECT_THAT(opener.opened, ::testing::ElementsAre(::testing::_));
  } else {
    // The streamed message is evaluated only when the check fails, and then the list has a first
    // element, so front() is not called on an empty list.
    EXPECT_TRUE(opener.opened.empty()) << opener.opened.front();
  }
}

// The panel is matched by scheme, host and port: an explicit :443 equals the https default, but a
// longer host beginning with the panel's name is another site. Downloads leave when the decoded
// query holds dl with value 1, so "%64l=%31" counts while dl=0 and dl=true stay. Embeds stay
// inside over https while a panel page is shown; from the setup page the same address goes out.
// Other sites in a sub-frame are cancelled, as are schemes the browser should not receive,
// including blob addresses of the panel itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, NavigationRuleTest,
    ::testing::Values(
        NavigationCase{"local_page", false, "setup", "orvvesk-app://app.orvvesk.invalid/index.html",
                       Expect::Inside},
        // The local pages' host name answered over another scheme (a proxy, say) is not ours.
        NavigationCase{"local_host_over_http", true, "https://p.example.com/",
                       "http://app.orvvesk.invalid/index.html", Expect::Outside},
        NavigationCase{"local_host_over_https", false, "setup",
                       "https://app.orvvesk.invalid/index.html", Expect::Outside},
        NavigationCase{"blank", true, "https://p.example.com/", "about:blank", Expect::Inside},
        NavigationCase{"panel_page", true, "setup", "https://p.example.com/admin/x?y=1",
                       Expect::Inside},
        NavigationCase{"panel_default_port", true, "setup", "https://p.example.com:443/",
                       Expect::Inside},
        NavigationCase{"panel_dl_1", true, "https://p.example.com/", "https://p.example.com/f?dl=1",
                       Expect::Outside},
        NavigationCase{"panel_dl_encoded", true, "https://p.example.com/",
                       "https://p.example.com/f?a=b&%64l=%31", Expect::Outside},
        NavigationCase{"panel_dl_0", true, "https://p.example.com/", "https://p.example.com/f?dl=0",
                       Expect::Inside},
        NavigationCase{"panel_dl_true", true, "https://p.example.com/",
                       "https://p.example.com/f?dl=true", Expect::Inside},
        NavigationCase{"panel_other_scheme", true, "https://p.example.com/",
                       "http://p.example.com/", Expect::Outside},
        NavigationCase{"other_site", true, "https://p.example.com/", "https://example.org/",
                       Expect::Outside},
        NavigationCase{"prefix_host", true, "https://p.example.com/",
                       "https://p.example.com.evil.test/", Expect::Outside},
        NavigationCase{"no_panel_site", false, "setup", "https://p.example.com/", Expect::Outside},
        NavigationCase{"embed_in_panel", true, "https://p.example.com/x",
                       "https://www.youtube.com/embed/abc", Expect::Inside, FrameKind::Sub},
        NavigationCase{"embed_top_level_in_panel", true, "https://p.example.com/x",
                       "https://www.youtube-nocookie.com/embed/abc", Expect::Inside},
        NavigationCase{"embed_over_http", true, "https://p.example.com/",
                       "http://www.youtube.com/embed/abc", Expect::Outside},
        NavigationCase{"watch_page", true, "https://p.example.com/",
                       "https://www.youtube.com/watch?v=abc", Expect::Outside},
        NavigationCase{"maps_output_embed", true, "https://p.example.com/",
                       "https://www.google.com/maps?q=x&output=embed", Expect::Inside},
        NavigationCase{"maps_without_output", true, "https://p.example.com/",
                       "https://www.google.com/maps?q=x", Expect::Outside},
        NavigationCase{"embed_on_setup_page", true, "setup", "https://www.youtube.com/embed/abc",
                       Expect::Outside},
        NavigationCase{"third_party_frame", true, "https://p.example.com/",
                       "https://widgets.example.net/chat", Expect::Cancelled, FrameKind::Sub},
        NavigationCase{"javascript_url", true, "https://p.example.com/", "javascript:alert(1)",
                       Expect::Cancelled},
        NavigationCase{"data_url", true, "https://p.example.com/", "data:text/html,x",
                       Expect::Cancelled},
        NavigationCase{"file_url", true, "https://p.example.com/", "file:///etc/passwd",
                       Expect::Cancelled},
        NavigationCase{"blob_url", true, "https://p.example.com/", "blob:https://evil.test/123",
                       Expect::Cancelled},
        NavigationCase{"panel_blob_url", true, "https://p.example.com/",
                       "blob:https://p.example.com/5f1c", Expect::Cancelled},
        NavigationCase{"unknown_scheme", true, "https://p.example.com/", "steam://run/1",
                       Expect::Cancelled},
        NavigationCase{"control_characters", true, "https://p.example.com/",
                       "https://exa\x01mple.org/", Expect::Cancelled}),
    [](const auto& info) { return std::string(info.param.name); });

// False here means the window does not navigate, not that the link is lost: the address reaches
// the opener unchanged.
TEST_F(MainWindowTest, MailtoLinksGoToTheMailProgram) {
  given_panel("https://p.example.com/");
  start();
  EXPECT_FALSE(main_navigation_rule(*app, {"mailto:a@b.example", FrameKind::Main}));
  EXPECT_THAT(opener.opened, ::testing::ElementsAre("mailto:a@b.example"));
}

// A panel address that would stay inside as a plain navigation goes to the browser when a new
// window is requested. The script address is dropped, so the opener holds one entry after two
// calls.
TEST_F(MainWindowTest, NewWindowsNeverOpenAndTheUrlGoesOutside) {
  given_panel("https://p.example.com/");
  start();
  // The count is taken after start(), so windows made during startup do not affect the comparison.
  const int windows = shell.windows_created;
  main_new_window_rule(*app, "https://p.example.com/admin/x");
  main_new_window_rule(*app, "javascript:alert(1)");
  EXPECT_THAT(opener.opened, ::testing::ElementsAre("https://p.example.com/admin/x"));
  EXPECT_EQ(shell.windows_created, windows);
}

// Allow needs both the microphone kind and a panel page on display. The camera gets Default on
// that same page, and so does the microphone once the window shows another site, leaving the
// decision to the platform.
TEST_F(MainWindowTest, MicrophoneOnlyForHttpsPanelPages) {
  using platform::PermissionAnswer;
  using platform::PermissionKind;
  given_panel("https://p.example.com/");
  start();
  main().url = "https://p.example.com/chat";
  EXPECT_EQ(main_permission_rule(*app, PermissionKind::Microphone), PermissionAnswer::Allow);
  EXPECT_EQ(main_permission_rule(*app, PermissionKind::Camera), PermissionAnswer::Default);
  main().url = "https://other.example.com/";
  EXPECT_EQ(main_permission_rule(*app, PermissionKind::Microphone), PermissionAnswer::Default);
  main().url_readable = false;
  EXPECT_EQ(main_permission_rule(*app, PermissionKind::Microphone), PermissionAnswer::Default);
}

// The page belongs to the configured panel, so the http scheme alone turns the answer from Allow
// into Default.
TEST_F(MainWindowTest, MicrophoneIsLeftAloneForHttpPanels) {
  given_panel("http://192.168.0.10:8080/");
  start();
  main().url = "http://192.168.0.10:8080/chat";
  EXPECT_EQ(main_permission_rule(*app, platform::PermissionKind::Microphone),
            platform::PermissionAnswer::Default);
}

// The stored area follows the pages loaded, but the file is written only when the area changes.
// Comparing the text catches a changed file; deleting it first catches a rewrite with identical
// content.
TEST_F(MainWindowTest, PageLoadsWriteTheAreaOncePerChange) {
  given_panel("https://p.example.com/", false);
  start();
  const std::string initial = settings_text();
  // Unlike assigning url, load() runs the page load handling. The lambda returns the file's text
  // afterwards so that each step can be compared with the initial one.
  auto load = [&](const char* page) {
    EXPECT_TRUE(main().load(page)) << page;
    return settings_text();
  };
  EXPECT_EQ(load("https://p.example.com/admin/"), initial);  // same area: not rewritten
  // Neutral paths keep the stored area. The next one, "/a/x", shows that a first letter shared
  // with "/admin" is not enough to count as admin.
  EXPECT_EQ(load("https://p.example.com/member/x"), initial);
  EXPECT_EQ(load("https://p.example.com/a/x"), initial);
  // With the file gone, finding the new value in it below proves that this load wrote it.
  std::filesystem::remove(*settings_path(paths));
  load("https://p.example.com/chat");
  EXPECT_TRUE(app->state.settings.stored_member_area());
  EXPECT_NE(settings_text().find("\"member_area\": true"), std::string::npos);
  std::filesystem::remove(*settings_path(paths));
  // The first page is neutral and the second is a member page while member is already stored, so
  // neither may bring the deleted file back.
  load("https://p.example.com/media/y");
  load("https://p.example.com/");
  EXPECT_FALSE(std::filesystem::exists(*settings_path(paths)));  // no change, no write
  // The admin area is recognized without a trailing slash too. This is a real change from member
  // to admin, so the file reappears with false.
  load("https://p.example.com/admin");
  EXPECT_FALSE(app->state.settings.stored_member_area());
  EXPECT_NE(settings_text().find("\"member_area\": false"), std::string::npos);
}

struct ExternalCase {
  const char* name;
  const char* text;
  const char* error;   // empty: opened
  const char* opened;  // what the opener got
};

// No app or panel is involved: open_external_url needs just an opener and the text, and its answer
// does not depend on settings.
class ExternalOpenTest : public ::testing::TestWithParam<ExternalCase> {};

TEST_P(ExternalOpenTest, OnlyWebAndMailAddressesLeave) {
  const ExternalCase& c = GetParam();
  platform::fake::FakeOpener opener;
  Status status = open_external_url(opener, c.text);
  if (std::string(c.error).empty()) {
    EXPECT_TRUE(status.ok()) << status.error();
    EXPECT_THAT(opener.opened, ::testing::ElementsAre(c.opened));
  } else {
    EXPECT_EQ(status.error(), c.error);
    // A refused address must stop before the opener; returning the error after opening it would
    // not be enough.
    EXPECT_TRUE(opener.opened.empty());
  }
}

// Blanks around the address are trimmed, including the no-break space and the newline, while the
// one inside becomes %20. The scheme is lowercased before it is judged and reported, so
// "JavaScript" appears as "javascript" in the message. Text without a scheme, empty text included,
// gets the invalid address message instead of the scheme one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExternalOpenTest,
    ::testing::Values(
        ExternalCase{"https_with_blanks", " \u00a0https://example.org/a b\n", "",
                     "https://example.org/a%20b"},
        ExternalCase{"mailto", "mailto:ana@example.org", "", "mailto:ana@example.org"},
        ExternalCase{"ftp", "ftp://example.org/", "esquema não permitido: ftp", ""},
        ExternalCase{"javascript", "JavaScript:alert(1)", "esquema não permitido: javascript", ""},
        ExternalCase{"file", "file:///etc/passwd", "esquema não permitido: file", ""},
        ExternalCase{"words", "olá mundo", "endereço inválido", ""},
        ExternalCase{"empty", "", "endereço inválido", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// An allowed address can still fail to open, and the opener's own message is passed on unchanged.
TEST(ExternalOpen, ReportsTheOpenersError) {
  platform::fake::FakeOpener opener;
  opener.error = "nenhum navegador";
  EXPECT_EQ(open_external_url(opener, "https://example.org/").error(), "nenhum navegador");
}

// Prevent keeps the window alive, so closing hides it and show_main_window can bring the same
// window back.
TEST_F(MainWindowTest, ClosingTheMainWindowHidesIt) {
  start();
  EXPECT_EQ(shell.fire(MAIN_WINDOW, platform::WindowEvent::CloseRequested),
            platform::CloseResponse::Prevent);
  // Fatal on purpose, since the next lines use the window and would have nothing to read if it had
  // been destroyed.
  ASSERT_NE(shell.window(MAIN_WINDOW), nullptr);
  EXPECT_FALSE(main().visible);
  show_main_window(*app);
  EXPECT_TRUE(main().visible);
}

TEST_F(MainWindowTest, FocusOpensARecentNotificationTargetOnce) {
  given_panel("https://p.example.com/");
  start();
  // The limit is exclusive: a target 599 seconds old opens and one of exactly 600 does not. Both
  // rounds share one app, so the navigations are cleared at the start of each.
  for (auto [age, opens] : {std::pair{599, true}, std::pair{600, false}}) {
    main().navigations.clear();
    app->state.notification_target.remember({"https://p.example.com/chat/7", tasks.now()});
    tasks.advance(std::chrono::seconds(age));
    shell.fire(MAIN_WINDOW, platform::WindowEvent::FocusIn);
    // The second focus event shows that the first one used up the target; if it were kept, the 599
    // round would record two navigations.
    shell.fire(MAIN_WINDOW, platform::WindowEvent::FocusIn);
    EXPECT_EQ(main().navigations.size(), opens ? 1u : 0u) << age;
    // The slot is empty after the 600 round as well, so a target too old to open does not linger.
    EXPECT_FALSE(app->state.notification_target.take());
  }
}

}  // namespace
}  // namespace orv::testing
