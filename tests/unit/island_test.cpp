// The island over the fakes: when it exists, what it is built with, its two forms, the
// full-screen watcher, its guards, its commands and the tray entries that follow its switch.

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>

#include "core/island/fullscreen_watcher.hpp"
#include "core/island/island.hpp"
#include "core/island/island_commands.hpp"
#include "core/server_commands.hpp"
#include "core_fixture.hpp"

namespace orv::testing {
namespace {

using platform::FrameKind;
using platform::Point;
using platform::Size;
using platform::UserNotificationState;
using platform::WindowEvent;
using platform::fake::FakeWindow;
using ::testing::ElementsAre;

// Drives the island through a whole `App` built on fake platform services. Input goes in through
// app functions, page commands, window events and watcher ticks given by hand; results are read
// from the fake window's recorded calls, the app state, the settings text and the opener. The
// start of the watcher's thread is replaced by a hook that stores the watcher, so most tests
// decide themselves when time passes. Work posted to the main thread waits in the fake shell until
// it is drained, which lets a test look at, or change, the state in between.
constexpr const char* PANEL = "https://p.example.com/";
constexpr const char* ISLAND_PAGE = "https://p.example.com/admin/ilha";
// The page's collapse hook exactly as the island page receives it.
constexpr const char* HOOK_CALL =
    "typeof window.__ORV_ILHA_RECOLHER__ === \"function\" && window.__ORV_ILHA_RECOLHER__()";

// The cast to `int` lets callers compare the result with plain literals without mixing signed and
// unsigned.
int count(const std::vector<std::string>& calls, const std::string& name) {
  return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

class IslandTest : public CoreTest {
 protected:
  // start(), with the watcher's thread replaced by ticks the test gives by hand, and the main
  // window's first page loaded.
  App& start_app() {
    start_without_first_page();
    first_page_loaded(*app);
    return *app;
  }
  // Builds the App by hand because the thread hook has to be set after the App exists but before
  // `run_setup`; set later, a real thread could already have been started.
  App& start_without_first_page() {
    auto file = settings_path(paths);
    EXPECT_TRUE(file.ok());
    app = std::make_unique<App>(Services{shell, paths, autostart, tasks, opener, notifier,
                                         user_state, shortcuts, updater, tray},
                                test_config(), *file);
    // Keeps the watcher the app would have handed to a thread, so that nothing ticks until a test
    // says so.
    app->state.island.start_watcher_thread = [this](FullscreenWatcher watcher) {
      watchers.push_back(std::move(watcher));
    };
    auto setup = run_setup(*app);
    EXPECT_TRUE(setup.ok()) << (setup ? "" : setup.error());
    return *app;
  }
  // The panel is saved before the App is built, so start-up already finds the address.
  App& start_with_panel() {
    given_panel(PANEL);
    return start_app();
  }

  // Looks the window up anew on each call, so it follows a rebuild; it is null while no island
  // exists.
  FakeWindow* island() { return shell.window(ISLAND_WINDOW); }
  FakeWindow& shown_island() {
    FakeWindow* window = island();
    EXPECT_NE(window, nullptr);
    return *window;
  }

  // One second of the watcher: its wake-up, then the main thread runs what it queued.
  void tick() {
    // The ASSERT leaves this helper before `front()` could be called on an empty list.
    ASSERT_EQ(watchers.size(), 1u);
    tasks.advance(std::chrono::seconds(1));
    // A tick answers with the sleep it wants next, and with nothing once the App is gone, so this
    // also checks that the App is still seen as alive.
    EXPECT_TRUE(watchers.front().tick());
    shell.drain();
  }

  // Sends a command as the island's page would, by window label and page address. It goes through
  // the shell and not through a window object, so it also works while no island exists.
  std::optional<platform::CallOutcome> island_page_calls(const std::string& message,
                                                         const std::string& page = ISLAND_PAGE) {
    return shell.call(ISLAND_WINDOW, page, message);
  }

  // One entry for each time the app asked for a watcher thread, so the size tells whether and how
  // often it did.
  std::vector<FullscreenWatcher> watchers;
};

// --- when the island exists, and what it is built with ---

TEST_F(IslandTest, BuiltAtStartUpCollapsedUnfocusedAtTheTopCentre) {
  start_with_panel();
  FakeWindow& window = shown_island();
  const platform::WindowOptions& o = window.options;
  EXPECT_EQ(o.title, "Orv Vesk");
  EXPECT_EQ(o.url, ISLAND_PAGE);
  EXPECT_EQ(o.inner_size, (Size{260, 52}));
  // Created hidden, so the window is not seen before it has been placed; the `visible` flag
  // checked further down comes from the later show call.
  EXPECT_FALSE(o.visible);
  EXPECT_FALSE(o.decorations);
  EXPECT_FALSE(o.shadow);
  EXPECT_TRUE(o.transparent);
  EXPECT_TRUE(o.always_on_top);
  EXPECT_FALSE(o.resizable);
  EXPECT_FALSE(o.minimizable);
  EXPECT_FALSE(o.maximizable);
  EXPECT_TRUE(o.skip_taskbar);
  EXPECT_FALSE(o.focus);
  ASSERT_EQ(o.init_scripts.size(), 1u);
  EXPECT_EQ(o.init_scripts[0].source,
            "window.__ORV_VESK_DESKTOP__ = true; window.__ORV_VESK_ILHA__ = true;");
  // Frames embedded in the page do not get the two markers.
  EXPECT_EQ(o.init_scripts[0].frames, platform::ScriptFrames::TopOnly);
  EXPECT_TRUE(o.handlers.navigation && o.handlers.new_window);

  // Placed first, then shown without activation.
  EXPECT_THAT(window.calls, ElementsAre("set_outer_position", "show_without_activation"));
  // No `set_outer_size` was recorded because the window is created at 260 by 52, which already
  // fits; only the position, (1920 - 260) / 2 = 830, had to be set.
  EXPECT_EQ(window.position, (Point{830, 0}));
  EXPECT_TRUE(window.visible);
  EXPECT_FALSE(window.focused);
  EXPECT_FALSE(app->state.island.expanded);
  EXPECT_EQ(watchers.size(), 1u);
}

// At start-up the island is built once the main window's first page has loaded, so it does
// not slow that page down; a page that never loads keeps it away for a while only.
struct FirstPageCase {
  const char* name;
  bool switched_off_meanwhile;
  bool page_loads;  // false: the delay limit runs out instead
  bool island;
};

class IslandAfterFirstPageTest : public IslandTest,
                                 public ::testing::WithParamInterface<FirstPageCase> {};

// Stops one millisecond short of the delay limit, where an early island would fail the test, then
// lets either the page load or the limit run out.
TEST_P(IslandAfterFirstPageTest, WaitsForTheMainWindowsFirstPage) {
  const FirstPageCase& c = GetParam();
  given_panel(PANEL);
  start_without_first_page();
  EXPECT_EQ(island(), nullptr);
  EXPECT_TRUE(watchers.empty()) << "no watcher before the first island";
  tasks.advance(ISLAND_START_DELAY_LIMIT - std::chrono::milliseconds(1));
  shell.drain();
  EXPECT_EQ(island(), nullptr) << "the delay limit came early";

  // The switch goes off while the build is still waiting, so whichever trigger comes next has to
  // look at the switch again and build nothing.
  if (c.switched_off_meanwhile) set_island_enabled(*app, false);
  if (c.page_loads) {
    main().load(main().options.url);
  } else {
    // Together with the advance above, this reaches the delay limit exactly.
    tasks.advance(std::chrono::milliseconds(1));
  }
  shell.drain();
  if (!c.island) {
    EXPECT_EQ(island(), nullptr);
    return;
  }
  EXPECT_TRUE(shown_island().visible);
  EXPECT_EQ(shown_island().url, ISLAND_PAGE);
  EXPECT_EQ(watchers.size(), 1u);
  // Later loads, and the delay running out after all, build nothing more.
  FakeWindow* built = island();
  main().load("https://p.example.com/admin/outra");
  tasks.advance(ISLAND_START_DELAY_LIMIT);
  shell.drain();
  EXPECT_EQ(island(), built);
  // The same window could still have been shown twice, which the pointer comparison would not
  // notice, so the shows are counted too.
  EXPECT_EQ(count(built->calls, "show_without_activation"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IslandAfterFirstPageTest,
    ::testing::Values(FirstPageCase{"page_loads", false, true, true},
                      FirstPageCase{"page_never_loads", false, false, true},
                      FirstPageCase{"switched_off_then_page_loads", true, true, false},
                      FirstPageCase{"switched_off_then_delay", true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IslandTest, BuiltForTheDisplaysScale) {
  shell.monitor = platform::Monitor{{0, 0, 2880, 1700}, 1.5};
  start_with_panel();
  // 260 * 1.5 = 390 and 52 * 1.5 = 78; the left edge is (2880 - 390) / 2 = 1245.
  EXPECT_EQ(shown_island().size, (Size{390, 78}));
  EXPECT_EQ(shown_island().position, (Point{1245, 0}));
}

struct ExistenceCase {
  const char* name;
  const char* settings;    // empty: no file
  const char* island_url;  // empty: no island
};

class IslandExistenceTest : public IslandTest,
                            public ::testing::WithParamInterface<ExistenceCase> {};

TEST_P(IslandExistenceTest, OnlyWithAPanelAndTheSwitchOn) {
  const ExistenceCase& c = GetParam();
  // Both strings are C strings, so looking at the first character tests for the empty one.
  if (*c.settings) given_settings_file(c.settings);
  start_app();
  if (*c.island_url) {
    EXPECT_EQ(shown_island().url, c.island_url);
    EXPECT_EQ(watchers.size(), 1u);
  } else {
    EXPECT_EQ(island(), nullptr);
    EXPECT_TRUE(watchers.empty()) << "no watcher before the first island";
  }
}

// The stored key is the inverse of the switch: `notch_off` true means no island, and a file that
// leaves it out counts as switched on. `member_area` changes the page from `/admin/ilha` to
// `/ilha`.
INSTANTIATE_TEST_SUITE_P(
    Cases, IslandExistenceTest,
    ::testing::Values(
        ExistenceCase{"first_run", "", ""},
        ExistenceCase{"switch_on_without_panel", R"({"notch_off": false})", ""},
        ExistenceCase{"panel_switch_off",
                      R"({"server_url": "https://p.example.com/", "notch_off": true})", ""},
        ExistenceCase{"panel_admin_area", R"({"server_url": "https://p.example.com/"})",
                      "https://p.example.com/admin/ilha"},
        ExistenceCase{"panel_member_area",
                      R"({"server_url": "https://p.example.com/", "member_area": true})",
                      "https://p.example.com/ilha"},
        ExistenceCase{"local_http_panel",
                      R"({"server_url": "http://192.168.0.10:8080/", "notch_off": false})",
                      "http://192.168.0.10:8080/admin/ilha"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IslandTest, RebuildFollowsTheAreaOfTheMainWindowsPage) {
  start_with_panel();
  // The address is written straight into the fake, without a load. The island was first built for
  // the admin area, so `/ilha` can only come from the page the main window now shows.
  main().url = "https://p.example.com/chat";  // a member page
  rebuild_island(*app);
  EXPECT_EQ(shown_island().url, "https://p.example.com/ilha");
}

TEST_F(IslandTest, SwitchOnWithoutPanelStoresItAndSavingAnAddressBuildsIt) {
  given_settings_file(R"({"notch_off": true})");
  start_app();
  // The result is the switch's new position and not a success flag: turning it on gives true,
  // turning it off gives false. Here it is true although no window could be built.
  EXPECT_TRUE(set_island_enabled(*app, true));
  EXPECT_NE(settings_text().find(R"("notch_off": false)"), std::string::npos);
  EXPECT_EQ(island(), nullptr);

  // Saving goes through the same command the local page uses. The address has no trailing slash,
  // and the island's page still comes out as `/admin/ilha` under the panel.
  auto saved = shell.call(MAIN_WINDOW, local("/index.html"),
                          R"({"cmd":"save_server","args":{"url":"https://p.example.com"}})");
  ASSERT_TRUE(saved && saved->ok) << (saved ? saved->payload : "");
  EXPECT_EQ(shown_island().url, ISLAND_PAGE);
  EXPECT_TRUE(shown_island().visible);
  EXPECT_FALSE(shown_island().focused);
}

TEST_F(IslandTest, SwitchOffDestroysAndOnBuildsAFreshCollapsedIsland) {
  start_with_panel();
  // Expanded first, so that the collapsed form found at the end has to come from building the new
  // window and is not just the form it had all along.
  set_island_expanded(*app, true);
  const int built = shell.windows_created;

  EXPECT_FALSE(set_island_enabled(*app, false));
  EXPECT_EQ(island(), nullptr);
  EXPECT_NE(settings_text().find(R"("notch_off": true)"), std::string::npos);
  EXPECT_TRUE(app->state.island.expanded) << "only building a window resets the form";

  EXPECT_TRUE(set_island_enabled(*app, true));
  EXPECT_EQ(shell.windows_created, built + 1);
  EXPECT_FALSE(app->state.island.expanded);
  EXPECT_EQ(shown_island().size, (Size{260, 52}));
  EXPECT_EQ(watchers.size(), 1u) << "the watcher starts once per process";
}

TEST_F(IslandTest, RebuildReplacesTheWindowAndForgettingThePanelRemovesIt) {
  start_with_panel();
  FakeWindow* before = island();
  rebuild_island(*app);
  ASSERT_NE(island(), nullptr);
  EXPECT_NE(island(), before);
  // The old window is read after it was replaced, so this test relies on the fake shell keeping
  // the objects of destroyed windows. That also makes the pointer comparison above meaningful,
  // since the new window cannot reuse the old one's address.
  EXPECT_FALSE(before->visible);
  EXPECT_EQ(shell.windows_created, 3);  // main, the first island, the new one

  forget_server(*app);
  EXPECT_EQ(island(), nullptr);
}

TEST_F(IslandTest, ShowingAnExistingIslandDoesNotBuildAnother) {
  start_with_panel();
  shown_island().hide();
  show_island(*app);
  EXPECT_TRUE(shown_island().visible);
  // The main window and the first island; showing the hidden one again must not add a third.
  EXPECT_EQ(shell.windows_created, 2);
  EXPECT_EQ(count(shown_island().calls, "focus"), 0);
}

TEST_F(IslandTest, AWindowThatCannotBeBuiltIsReportedAndChangesNothing) {
  given_settings_file(R"({"server_url": "https://p.example.com/", "notch_off": true})");
  start_app();
  // Set by hand as a marker. A successful build resets the form to collapsed, so the flag still
  // being true afterwards shows that the failed build left the state alone.
  app->state.island.expanded = true;
  shell.fail_create = "sem memória";
  ::testing::internal::CaptureStderr();
  set_island_enabled(*app, true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ilha: não consegui criar a janela: sem memória\n");
  EXPECT_EQ(island(), nullptr);
  EXPECT_TRUE(app->state.island.expanded);
  // The watcher is started only with a first island, and a failed build does not count as one.
  EXPECT_TRUE(watchers.empty());
}

TEST_F(IslandTest, ADamagedStoreStillFollowsTheSwitch) {
  start_with_panel();
  const std::string before = settings_text();
  // From here on the switch cannot be written to the settings file. It must still take effect on
  // the window, and the stored text must stay exactly as it was.
  app->state.settings.mark_damaged();
  EXPECT_FALSE(set_island_enabled(*app, false));
  EXPECT_EQ(island(), nullptr);
  EXPECT_EQ(settings_text(), before);
}

// --- the two forms ---

TEST_F(IslandTest, ExpandingTwiceResizesAndFocusesOnce) {
  start_with_panel();
  // Drops the calls recorded at start-up, so the list below holds only what expanding does.
  shown_island().calls.clear();
  set_island_expanded(*app, true);
  // This call finds the form already expanded and stops there; otherwise the focus would be taken
  // a second time.
  set_island_expanded(*app, true);
  EXPECT_THAT(shown_island().calls, ElementsAre("set_outer_size", "set_outer_position", "focus"));
  EXPECT_EQ(shown_island().size, (Size{420, 440}));
  EXPECT_EQ(shown_island().position, (Point{750, 0}));
  // The page's hook belongs to collapsing only, so expanding runs no script.
  EXPECT_TRUE(shown_island().scripts.empty());
}

TEST_F(IslandTest, CollapsingWhileCollapsedDoesNothing) {
  start_with_panel();
  shown_island().calls.clear();
  set_island_expanded(*app, false);
  // Losing the focus takes the same way as an explicit collapse, and it too has to stop when the
  // island is already a strip.
  shell.fire(ISLAND_WINDOW, WindowEvent::FocusOut);
  EXPECT_TRUE(shown_island().calls.empty());
  EXPECT_TRUE(shown_island().scripts.empty());
}

// No panel is saved, so there is no island. The request to expand is dropped and not remembered
// for a window built later.
TEST_F(IslandTest, WithoutAnIslandTheFormStaysAsItWas) {
  start_app();
  set_island_expanded(*app, true);
  EXPECT_FALSE(app->state.island.expanded);
}

// Only `FocusOut` is tied to the form; an island that gains the focus waits for an explicit
// request to expand.
TEST_F(IslandTest, GainingTheFocusChangesNothing) {
  start_with_panel();
  shown_island().calls.clear();
  shell.fire(ISLAND_WINDOW, WindowEvent::FocusIn);
  EXPECT_FALSE(app->state.island.expanded);
  EXPECT_TRUE(shown_island().calls.empty());
}

// Every way back to the strip calls the page's hook exactly once.
enum class Collapse { Operation, PageAsks, LosesFocus, OpensAPanelPath };

class CollapseTest : public IslandTest, public ::testing::WithParamInterface<Collapse> {
 protected:
  // The test runs this twice in a row, so each branch must also succeed when the island is already
  // collapsed. In particular, both page commands still answer ok the second time.
  void collapse() {
    switch (GetParam()) {
      case Collapse::Operation:
        set_island_expanded(*app, false);
        break;
      case Collapse::PageAsks: {
        auto outcome = island_page_calls(R"({"cmd":"island_expand","args":{"expanded":false}})");
        EXPECT_TRUE(outcome && outcome->ok && outcome->payload == "null");
        break;
      }
      case Collapse::LosesFocus:
        shell.fire(ISLAND_WINDOW, WindowEvent::FocusOut);
        break;
      // Here collapsing is a side effect: the command is about the main window, but it has to put
      // the island back to its strip on the way.
      case Collapse::OpensAPanelPath: {
        auto outcome = island_page_calls(R"({"cmd":"island_open","args":{"path":"/chat"}})");
        EXPECT_TRUE(outcome && outcome->ok);
        break;
      }
    }
  }
};

TEST_P(CollapseTest, CallsTheHookOnceAndShrinksBack) {
  start_with_panel();
  set_island_expanded(*app, true);
  collapse();
  collapse();  // already collapsed: no second call
  // `ElementsAre` matches the whole list, so this rejects a second hook call and also any other
  // script.
  EXPECT_THAT(shown_island().scripts, ElementsAre(HOOK_CALL));
  EXPECT_FALSE(app->state.island.expanded);
  EXPECT_EQ(shown_island().size, (Size{260, 52}));
  EXPECT_EQ(shown_island().position, (Point{830, 0}));
}

INSTANTIATE_TEST_SUITE_P(Causes, CollapseTest,
                         ::testing::Values(Collapse::Operation, Collapse::PageAsks,
                                           Collapse::LosesFocus, Collapse::OpensAPanelPath));

// --- the full-screen watcher ---

struct UserStateCase {
  const char* name;
  // Empty stands for a query that failed, which counts as no full screen.
  std::optional<UserNotificationState> state;
  bool hides;
};

class FullScreenTest : public IslandTest, public ::testing::WithParamInterface<UserStateCase> {};

// Two periods are needed to see that coming back clears `hidden_for_fullscreen`; if it stayed set,
// the second period would not look like a new one.
TEST_P(FullScreenTest, HidesOncePerPeriodAndComesBackWithoutTheFocus) {
  const UserStateCase& c = GetParam();
  start_with_panel();
  FakeWindow& window = shown_island();
  for (int period = 0; period < 2; ++period) {
    window.calls.clear();
    user_state.state = c.state;
    // Three checks in the same state may produce one hide at most, so the second and third have to
    // notice that the island is already hidden.
    for (int second = 0; second < 3; ++second) tick();
    EXPECT_EQ(count(window.calls, "hide"), c.hides ? 1 : 0);
    EXPECT_EQ(window.visible, !c.hides);
    EXPECT_EQ(app->state.island.hidden_for_fullscreen, c.hides);

    user_state.state = UserNotificationState::AcceptsNotifications;
    tick();
    EXPECT_TRUE(window.visible);
    window.calls.clear();
    // One more quiet second after coming back: the island must stay, not flicker between hidden
    // and shown.
    tick();
    EXPECT_EQ(count(window.calls, "hide"), 0);
    EXPECT_TRUE(window.visible);
  }
  EXPECT_EQ(count(window.calls, "focus"), 0);
  EXPECT_FALSE(window.focused);
}

// Three states hide the island. The others leave it in place, quiet time and a failed query among
// them.
INSTANTIATE_TEST_SUITE_P(
    Cases, FullScreenTest,
    ::testing::Values(UserStateCase{"busy", UserNotificationState::Busy, true},
                      UserStateCase{"direct3d", UserNotificationState::RunningD3dFullScreen, true},
                      UserStateCase{"presentation", UserNotificationState::PresentationMode, true},
                      UserStateCase{"not_present", UserNotificationState::NotPresent, false},
                      UserStateCase{"quiet_time", UserNotificationState::QuietTime, false},
                      UserStateCase{"app", UserNotificationState::App, false},
                      UserStateCase{"query_failed", std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IslandTest, HidingKeepsTheForm) {
  start_with_panel();
  set_island_expanded(*app, true);
  user_state.state = UserNotificationState::Busy;
  tick();
  EXPECT_FALSE(shown_island().visible);
  EXPECT_TRUE(app->state.island.expanded);
  // A failed query counts as no full screen, so it also brings back an island that was hidden for
  // one.
  user_state.state = std::nullopt;
  tick();
  EXPECT_TRUE(shown_island().visible);
  EXPECT_EQ(shown_island().size, (Size{420, 440}));
}

TEST_F(IslandTest, EachSecondBringsAShownIslandBackToTheTopCentre) {
  start_with_panel();
  FakeWindow& window = shown_island();
  // Written straight into the fake's fields, which records no call, as if something outside the
  // app had moved the window.
  window.size = {10, 10};
  window.position = {500, 500};
  tick();
  EXPECT_EQ(window.size, (Size{260, 52}));
  EXPECT_EQ(window.position, (Point{830, 0}));

  shell.monitor = platform::Monitor{{0, 48, 1920, 1032}, 1.0};  // the taskbar moved up
  tick();
  EXPECT_EQ(window.position, (Point{830, 48}));

  // Nothing moved: no size or position call, only keeping it on top.
  window.calls.clear();
  tick();
  // A check that moves nothing still repeats the show. Other tests here count that call to tell
  // how many checks ran.
  EXPECT_THAT(window.calls, ElementsAre("show_without_activation"));
}

TEST_F(IslandTest, AHiddenIslandIsNotPlacedAndNoIslandMeansNoWork) {
  start_with_panel();
  // Hidden directly and not by the watcher, so `hidden_for_fullscreen` stays false. The check then
  // has no reason to bring the island back, and it leaves a hidden window's geometry alone.
  shown_island().hide();
  shown_island().calls.clear();
  tick();
  EXPECT_TRUE(shown_island().calls.empty());
  set_island_enabled(*app, false);
  // The watcher goes on after its island is gone; the helper expects the tick to succeed, and the
  // check it queued must cope with finding no window.
  tick();
  EXPECT_EQ(island(), nullptr);
}

TEST_F(IslandTest, TheWatcherNeverTouchesAGoneApp) {
  start_with_panel();
  FullscreenWatcher watcher = watchers.front();
  user_state.state = UserNotificationState::Busy;
  EXPECT_TRUE(watcher.tick());  // queued, not run yet
  // The App goes between queuing the check and running it, so the queued work has to find that out
  // by itself when it finally runs.
  app.reset();
  shell.drain();  // the queued check finds the App gone
  EXPECT_FALSE(watcher.tick());
  // `run` is the loop a real thread would be in. If it did not stop for a gone App, this test
  // would hang.
  watcher.run();  // returns at once instead of looping
}

// Where the system counts the changes of what the check looks at, the watcher queues a check
// only after the count moved or a check was requested, or a minute after the last one. The
// tests below wake it every second; `SleepsUntilToldOfAChange` follows the sleeps it asks for.
class CountedChangesTest : public IslandTest {
 protected:
  void SetUp() override {
    // Set before start-up, so that the watcher works with counted changes from its first wake-up.
    user_state.counts_changes = true;
    start_with_panel();
  }
  // The watcher's next wake-up, a second later on the manual clock; answers how many checks
  // ran (a check on a shown island always keeps it on top, a call the fake records).
  int second() {
    FakeWindow& window = shown_island();
    window.calls.clear();
    tick();
    return count(window.calls, "show_without_activation");
  }
  // Adds up the checks over `n` wake-ups, so a result of 0 means that none of those seconds had
  // one.
  int seconds(int n) {
    int checks = 0;
    for (int i = 0; i < n; ++i) checks += second();
    return checks;
  }
  // Moves the count only. The state is set separately, which lets a test change it without
  // announcing it.
  void change() { user_state.change(); }
};

TEST_F(CountedChangesTest, SleepsUntilToldOfAChangeAndChecksAtMostOnceASecond) {
  using std::chrono::milliseconds;
  using std::chrono::minutes;
  using std::chrono::seconds;
  FullscreenWatcher& watcher = watchers.front();
  // The link is what the watcher sleeps on and what a change or a request wakes. Sleeping on it
  // directly shows whether a notice got through, with no thread needed.
  const std::shared_ptr<WatcherLink>& link = app->state.island.watcher_link();
  // The wanted sleep is taken before the queue is drained, so it is the watcher's answer from
  // before the check it queued has run.
  const auto wake = [&] {
    auto sleep = watcher.tick();
    shell.drain();
    return sleep;
  };
  const auto checks = [&] { return count(shown_island().calls, "show_without_activation"); };
  const auto told = [&] {
    // The sleep it was in ends at once, instead of after the 20 s asked for.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(link->sleep_for(seconds(20)));
    // Measured on the real clock, unlike the rest of the test. Ten seconds leaves a slow machine
    // plenty of room and is still far from the 20 s a missed notice would take.
    return std::chrono::steady_clock::now() - start < seconds(10);
  };

  EXPECT_TRUE(told()) << "the new window's request ends the first sleep";
  EXPECT_EQ(wake(), platform::Clock::duration(minutes(1)));  // its check; nothing pending after
  tasks.advance(seconds(10));
  EXPECT_EQ(wake(), platform::Clock::duration(seconds(50)));  // woken early: still nothing

  shown_island().calls.clear();
  change();
  EXPECT_TRUE(told()) << "a notice of a change ends the sleep";
  EXPECT_EQ(wake(), platform::Clock::duration(minutes(1)));
  EXPECT_EQ(checks(), 1);

  // A second notice 300 ms after that check waits for the rest of the second.
  tasks.advance(milliseconds(300));
  change();
  EXPECT_TRUE(told());
  // 300 ms of the second have passed, so 700 ms are left. The notice has already ended one sleep,
  // yet the change stays pending, and the count of checks is still 1.
  EXPECT_EQ(wake(), platform::Clock::duration(milliseconds(700)));
  EXPECT_EQ(checks(), 1);
  tasks.advance(milliseconds(700));
  // A full second has now passed since the last check, so the pending change gets its check and
  // the watcher goes back to waiting a minute.
  EXPECT_EQ(wake(), platform::Clock::duration(minutes(1)));
  EXPECT_EQ(checks(), 2);
}

TEST_F(IslandTest, WhereNothingCountsChangesEveryWakeUpIsACheckASecondApart) {
  start_with_panel();
  FullscreenWatcher& watcher = watchers.front();
  for (int second = 0; second < 3; ++second) {
    shown_island().calls.clear();
    tasks.advance(std::chrono::seconds(1));
    // With nothing to announce a change, the watcher asks for one second every time and never for
    // the long sleep.
    EXPECT_EQ(watcher.tick(), platform::Clock::duration(std::chrono::seconds(1)));
    shell.drain();
    EXPECT_EQ(count(shown_island().calls, "show_without_activation"), 1);
  }
  // A request (the island moved) ends the sleep, but the check waits for the rest of the
  // second: a window manager that keeps moving the island back cannot make it spin.
  tasks.advance(std::chrono::milliseconds(400));
  app->state.island.request_check();
  // 1000 - 400 = 600 ms remain of the second that began with the last check.
  EXPECT_EQ(watcher.tick(), platform::Clock::duration(std::chrono::milliseconds(600)));
  tasks.advance(std::chrono::milliseconds(600));
  shown_island().calls.clear();
  EXPECT_EQ(watcher.tick(), platform::Clock::duration(std::chrono::seconds(1)));
  shell.drain();
  // The queue was not drained after the early wake-up, so a check wrongly queued there would run
  // now as well and make this 2.
  EXPECT_EQ(count(shown_island().calls, "show_without_activation"), 1);
}

// Counting wake-ups from 1, the checks fall on seconds 1, 60, 61, 121 and 181: the new window, a
// change, a double change, then twice the minute running out.
TEST_F(CountedChangesTest, ChecksAfterEachChangeAndOnceAMinuteOtherwise) {
  EXPECT_EQ(second(), 1);  // the new window is looked at once
  // Stops at second 59 on purpose. The minute after the first check ends at second 61, so the
  // check at second 60 can only come from the change.
  EXPECT_EQ(seconds(58), 0);
  change();
  EXPECT_EQ(second(), 1);
  change();
  change();  // two changes within one second: one check
  EXPECT_EQ(second(), 1);
  EXPECT_EQ(seconds(59), 0);
  EXPECT_EQ(second(), 1);  // a minute after the last check, unconditionally
  // The unannounced check starts a new minute of its own, so the next one is again 60 seconds
  // away.
  EXPECT_EQ(seconds(59), 0);
  EXPECT_EQ(second(), 1);
}

TEST_F(CountedChangesTest, HidesAndComesBackOnTheSecondAfterTheChange) {
  // The first of these seconds uses up the check the new window asked for, so that later checks
  // come from the changes alone.
  seconds(2);
  FakeWindow& window = shown_island();
  for (int period = 0; period < 2; ++period) {
    user_state.state = UserNotificationState::Busy;
    change();
    second();
    EXPECT_FALSE(window.visible);
    EXPECT_TRUE(app->state.island.hidden_for_fullscreen);
    user_state.state = UserNotificationState::AcceptsNotifications;
    change();
    second();
    EXPECT_TRUE(window.visible);
    EXPECT_FALSE(window.focused);
  }
  // Unannounced, a state is seen by the check a minute after the last one at the latest.
  user_state.state = UserNotificationState::Busy;
  // The last check ran in the final second of the loop. 59 seconds stay just short of a minute,
  // and the next one reaches it.
  seconds(59);
  EXPECT_TRUE(window.visible);
  second();
  EXPECT_FALSE(window.visible);
}

TEST_F(CountedChangesTest, AWindowBuiltDuringFullScreenIsCheckedWithoutAChange) {
  seconds(2);
  set_island_enabled(*app, false);
  user_state.state = UserNotificationState::Busy;  // already so: no change to count
  set_island_enabled(*app, true);
  // Building does not ask about full screen: the window is shown first, and the check that
  // building requests then hides it.
  EXPECT_TRUE(shown_island().visible);
  second();
  EXPECT_FALSE(shown_island().visible);
}

TEST_F(CountedChangesTest, AnIslandThatWasMovedIsLookedAtAgainUntilItStays) {
  seconds(2);
  set_island_expanded(*app, true);  // resized and moved, as the window manager may do later
  // Expanding moved the window, which requests a single check. That check finds the island where
  // it belongs, so the second after it is quiet.
  EXPECT_EQ(second(), 1);
  EXPECT_EQ(second(), 0);
  shown_island().position = {500, 500};  // the window manager put it elsewhere after all
  change();
  EXPECT_EQ(second(), 1);  // moves it back
  EXPECT_EQ(second(), 1);  // and looks whether it stayed
  EXPECT_EQ(shown_island().position, (Point{750, 0}));
  // The second look found the island in place and moved nothing, so it asked for no further one.
  // This is what ends the chain of follow-up checks.
  EXPECT_EQ(second(), 0);
}

TEST_F(CountedChangesTest, AWindowThatCannotTellWhereItIsIsNotLookedAtAgainForIt) {
  seconds(2);
  shown_island().geometry_readable = false;  // a surface the compositor places
  change();
  EXPECT_EQ(second(), 1);
  EXPECT_THAT(shown_island().calls, ::testing::Contains("set_outer_position"));
  // Each check sets the position again because it cannot be read. If that counted as a move, every
  // check would ask for another and the watcher would run each second.
  EXPECT_EQ(seconds(5), 0);
}

// A change may count as dealt with only once its check is queued. If a failed post used it up, the
// change would go unseen until the minute ran out.
TEST_F(CountedChangesTest, AChangeWhoseCheckCouldNotBeQueuedIsCheckedNextSecond) {
  seconds(2);
  change();
  // Makes posting to the main thread fail, so the tick succeeds but its check never gets into the
  // queue.
  shell.fail_post = true;
  EXPECT_EQ(second(), 0);
  shell.fail_post = false;
  EXPECT_EQ(second(), 1);
  EXPECT_EQ(second(), 0);
}

TEST_F(IslandTest, TheRealThreadIsLetGoWithTheApp) {
  given_panel(PANEL);
  start();  // the ordinary start: a real detached thread
  first_page_loaded(*app);
  // The fixture's hook is not installed here and `watchers` stays empty, so this flag is what
  // shows that the thread was started.
  EXPECT_TRUE(app->state.island.watcher_started);
  // The thread sleeps on; the App goes now. It must wake, see that, and end without touching
  // anything (the sanitizer builds catch it otherwise).
  app.reset();
}

// --- what may load in the island ---

enum class Expect { Inside, Outside, Cancelled };

struct IslandNavigationCase {
  const char* name;
  bool with_panel;
  const char* target;
  FrameKind frame;
  // `Inside` loads in the island, `Outside` is refused there and handed to the opener, and
  // `Cancelled` is refused and opened nowhere.
  Expect expect;
};

class IslandNavigationTest : public IslandTest,
                             public ::testing::WithParamInterface<IslandNavigationCase> {};

TEST_P(IslandNavigationTest, OnlyThePanelOriginLoadsInside) {
  const IslandNavigationCase& c = GetParam();
  if (c.with_panel) given_panel(PANEL);
  start_app();
  // The rule is called directly and not through a window, which also covers the case without a
  // panel, where no island exists.
  const bool allowed = island_navigation_rule(*app, {c.target, c.frame});
  EXPECT_EQ(allowed, c.expect == Expect::Inside);
  if (c.expect == Expect::Outside) {
    EXPECT_EQ(opener.opened.size(), 1u);
  } else {
    EXPECT_TRUE(opener.opened.empty()) << opener.opened.front();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IslandNavigationTest,
    ::testing::Values(
        IslandNavigationCase{"panel_page", true, "https://p.example.com/admin/ilha?x=1",
                             FrameKind::Main, Expect::Inside},
        IslandNavigationCase{"panel_default_port", true, "https://P.example.com:443/x",
                             FrameKind::Main, Expect::Inside},
        IslandNavigationCase{"panel_frame", true, "https://p.example.com/widget", FrameKind::Sub,
                             Expect::Inside},
        // Unlike the main window, the island keeps even the panel's download links.
        IslandNavigationCase{"panel_download_link", true, "https://p.example.com/f?dl=1",
                             FrameKind::Main, Expect::Inside},
        IslandNavigationCase{"other_site", true, "https://example.org/", FrameKind::Main,
                             Expect::Outside},
        IslandNavigationCase{"other_scheme", true, "http://p.example.com/", FrameKind::Main,
                             Expect::Outside},
        IslandNavigationCase{"other_port", true, "https://p.example.com:8443/", FrameKind::Main,
                             Expect::Outside},
        IslandNavigationCase{"mail", true, "mailto:a@b.example", FrameKind::Main, Expect::Outside},
        IslandNavigationCase{"no_panel", false, "https://p.example.com/ilha", FrameKind::Main,
                             Expect::Outside},
        IslandNavigationCase{"embed", true, "https://www.youtube.com/embed/abc", FrameKind::Main,
                             Expect::Outside},
        IslandNavigationCase{"third_party_frame", true, "https://widgets.example.net/",
                             FrameKind::Sub, Expect::Cancelled},
        IslandNavigationCase{"blank", true, "about:blank", FrameKind::Main, Expect::Cancelled},
        IslandNavigationCase{"javascript", true, "javascript:alert(1)", FrameKind::Main,
                             Expect::Cancelled},
        IslandNavigationCase{"local_page", true, "orvvesk-app://app.orvvesk.invalid/index.html",
                             FrameKind::Main, Expect::Cancelled},
        IslandNavigationCase{"unparsable", true, "https://exa mple.org/", FrameKind::Main,
                             Expect::Cancelled}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IslandTest, ALinkElsewhereOpensOutsideAndTheIslandStaysOnItsPage) {
  start_with_panel();
  // Goes through the handler installed on the window, so this also shows that the rule is wired
  // up; false means that the load was refused.
  EXPECT_FALSE(shown_island().load("https://example.org/doc"));
  EXPECT_EQ(shown_island().url, ISLAND_PAGE);
  EXPECT_THAT(opener.opened, ElementsAre("https://example.org/doc"));
}

TEST_F(IslandTest, NewWindowsNeverOpenAndTheirTargetGoesOutside) {
  start_with_panel();
  const int built = shell.windows_created;
  // Even the panel's own address goes outside when a new window is asked for, although plain
  // navigation to it would stay in the island.
  island_new_window_rule(*app, "https://p.example.com/admin/x");
  island_new_window_rule(*app, "javascript:alert(1)");
  EXPECT_THAT(opener.opened, ElementsAre("https://p.example.com/admin/x"));
  EXPECT_EQ(shell.windows_created, built);
}

// --- the island page's commands ---

struct PathCase {
  const char* name;
  const char* path;
  bool valid;
};

class IslandPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(IslandPathTest, ChecksEveryCodePoint) {
  EXPECT_EQ(is_valid_island_path(GetParam().path), GetParam().valid);
}

// A path starts with exactly one slash, because `//` would begin a host name, and backslashes are
// refused because browsers read them as slashes in web addresses. Control characters are refused
// up to U+009F, while U+00A0 just after them passes. The check reads the path as typed, so `%0A`
// passes where a raw line feed does not. Bytes that are not valid UTF-8 are refused, including the
// overlong form of a slash.
INSTANTIATE_TEST_SUITE_P(
    Cases, IslandPathTest,
    ::testing::Values(
        PathCase{"root", "/", true}, PathCase{"voice", "/chat?voz=1", true},
        PathCase{"fragment", "/chat#fim", true}, PathCase{"accented", "/configurações/ação", true},
        PathCase{"space", "/a b", true}, PathCase{"nbsp", "/a\u00a0b", true},
        PathCase{"emoji", "/\U0001F600", true}, PathCase{"encoded_line_feed", "/a%0Ab", true},
        PathCase{"empty", "", false}, PathCase{"relative", "chat", false},
        PathCase{"two_slashes", "//evil.example/x", false}, PathCase{"backslash", "/a\\b", false},
        PathCase{"backslash_start", "/\\evil.example", false},
        PathCase{"line_feed", "/a\nb", false}, PathCase{"tab", "/a\tb", false},
        PathCase{"unit_separator", "/a\x1f", false}, PathCase{"del", "/a\x7f", false},
        PathCase{"next_line", "/a\u0085b", false}, PathCase{"last_c1", "/a\u009f", false},
        PathCase{"invalid_utf8", "/a\xff", false}, PathCase{"overlong_slash", "/\xc0\xaf", false},
        PathCase{"truncated_sequence", "/a\xc3", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IslandTest, OpenCollapsesThenShowsThePathInTheMainWindow) {
  start_with_panel();
  main().hide();
  set_island_expanded(*app, true);
  auto outcome = island_page_calls(R"({"cmd":"island_open","args":{"path":"/chat?voz=1"}})");
  ASSERT_TRUE(outcome && outcome->ok) << (outcome ? outcome->payload : "");
  EXPECT_EQ(outcome->payload, "null");
  // The path is taken inside the panel's current area, so `/chat?voz=1` becomes
  // `/admin/chat?voz=1`.
  EXPECT_EQ(main().url, "https://p.example.com/admin/chat?voz=1");
  EXPECT_TRUE(main().visible);
  EXPECT_TRUE(main().focused);
  EXPECT_FALSE(app->state.island.expanded);
  EXPECT_THAT(shown_island().scripts, ElementsAre(HOOK_CALL));
}

TEST_F(IslandTest, AnInvalidPathIsRejectedAndNothingMoves) {
  start_with_panel();
  set_island_expanded(*app, true);
  main().calls.clear();
  auto outcome = island_page_calls(R"({"cmd":"island_open","args":{"path":"/a\u0085"}})");
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->ok);
  EXPECT_EQ(outcome->payload, "caminho inválido");
  // The path is checked before anything else happens, so a rejected call leaves the island
  // expanded.
  EXPECT_TRUE(app->state.island.expanded);
  EXPECT_TRUE(main().navigations.empty());
  EXPECT_TRUE(main().calls.empty());
}

TEST_F(IslandTest, WithoutAnIslandTheCommandsStillAnswer) {
  start_with_panel();
  set_island_enabled(*app, false);
  auto expand = island_page_calls(R"({"cmd":"island_expand","args":{"expanded":true}})");
  // Having no window to resize is not an error for the page: the command answers as usual and the
  // form stays collapsed.
  EXPECT_TRUE(expand && expand->ok && expand->payload == "null");
  EXPECT_FALSE(app->state.island.expanded);
  main().hide();
  auto open = island_page_calls(R"({"cmd":"island_open","args":{"path":"/"}})");
  EXPECT_TRUE(open && open->ok);
  EXPECT_EQ(main().url, "https://p.example.com/admin/");
  EXPECT_TRUE(main().visible);
}

// Each caller breaks one condition: another host, another scheme, and the right origin but in the
// main window. The page's address and the window it sits in both have to match.
TEST_F(IslandTest, OnlyThePanelsPagesInTheIslandMayCall) {
  start_with_panel();
  const std::string expand = R"({"cmd":"island_expand","args":{"expanded":true}})";
  for (auto [window, page] : {std::pair{ISLAND_WINDOW, "https://other.example.com/ilha"},
                              std::pair{ISLAND_WINDOW, "http://p.example.com/admin/ilha"},
                              std::pair{MAIN_WINDOW, "https://p.example.com/admin/"}}) {
    auto outcome = shell.call(window, page, expand);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->ok) << window << " " << page;
    EXPECT_THAT(outcome->payload, ::testing::StartsWith("comando não permitido"));
  }
  // The refused calls must not have reached the command, so neither the form nor the focus has
  // changed.
  EXPECT_FALSE(app->state.island.expanded);
  EXPECT_EQ(count(shown_island().calls, "focus"), 0);
}

// --- the tray's island entries ---

TEST_F(IslandTest, MenuEntriesFollowTheSwitch) {
  start_with_panel();
  // The tray registered its entries at start-up; a later registration is dropped.
  EXPECT_FALSE(app->state.island.register_menu_entries({nullptr, nullptr}));
  // The entries are fetched once and read again after each switch, so they must be the same
  // objects that the app updates.
  auto open = tray.fake_entry("notch-open");
  auto show = tray.fake_entry("notch-show");
  ASSERT_TRUE(open && show);

  set_island_enabled(*app, false);
  // `notch-show` carries the check mark for the switch, while `notch-open` is only enabled or
  // disabled with it and must not gain a mark of its own.
  EXPECT_FALSE(show->checked);
  EXPECT_FALSE(open->enabled);
  EXPECT_FALSE(open->checked);
  set_island_enabled(*app, true);
  EXPECT_TRUE(show->checked);
  EXPECT_TRUE(open->enabled);
}

}  // namespace
}  // namespace orv::testing
