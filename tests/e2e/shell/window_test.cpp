// Windows under a real window manager: options, focus, closing, geometry, the loop.

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "shell_fixture.hpp"

namespace orv::test {
namespace {

using platform::PermissionAnswer;
using platform::PermissionKind;
using platform::WindowStateRecord;

// The _NET_WM_STATE atoms of a mapped window, read through GDK.
std::set<std::string> net_wm_state(WebWindow& window) {
  std::set<std::string> names;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window.gtk_window()));
  // A widget that is not realised has no GDK window yet and gives an empty set, so callers can
  // poll this.
  if (gdk_window == nullptr) return names;
  GdkAtom type = GDK_NONE;
  gint format = 0;
  gint length = 0;
  guchar* data = nullptr;
  if (gdk_property_get(gdk_window, gdk_atom_intern_static_string("_NET_WM_STATE"),
                       gdk_atom_intern_static_string("ATOM"), 0, 1024, FALSE, &type, &format,
                       &length, &data)) {
    auto* atoms = reinterpret_cast<GdkAtom*>(data);
    // GDK converts the property to an array of GdkAtom and gives its length in bytes. With 8-byte
    // atoms a length of 24 means three entries.
    for (gint i = 0; i < length / static_cast<gint>(sizeof(GdkAtom)); ++i) {
      gchar* name = gdk_atom_name(atoms[i]);
      names.insert(name);
      g_free(name);
    }
    g_free(data);
  }
  return names;
}

bool wait_mapped(WebWindow& window) {
  return spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window.gtk_window())); });
}

std::pair<int, int> inner_size(WebWindow& window) {
  // GTK's size leaves out the window manager's frame, which is what sets it apart from
  // outer_size().
  int width = 0, height = 0;
  gtk_window_get_size(window.gtk_window(), &width, &height);
  return {width, height};
}

// Mapped and wearing the window manager's frame (a title bar), so outer sizes are final.
bool wait_framed(WebWindow& window) {
  return wait_mapped(window) && spin_until([&] {
           auto outer = window.outer_size();
           // Only a title bar makes the outer height larger than the inner one. An undecorated
           // window would therefore never pass, and the wait would time out.
           return outer && outer->height > inner_size(window).second;
         });
}

class WindowTest : public ShellTest {
 protected:
  void SetUp() override {
    // Has to come first, as it installs the handlers that the recorded events and loads depend on.
    ShellTest::SetUp();
    server().page_file("/blank.html", "blank.html");
    // A full URL, so it can be compared directly with the one reported by a finished load.
    blank = server().url(Origin::A, "/blank.html");
  }
  std::string blank;
};

TEST_F(WindowTest, OptionsAreHonoured) {
  WindowOptions opts = options("options", blank);
  opts.title = "Orv Vesk — opções";
  opts.inner_size = {500, 300};
  opts.min_inner_size = platform::Size{400, 250};
  opts.decorations = false;
  opts.always_on_top = true;
  opts.skip_taskbar = true;
  WebWindow& window = open(std::move(opts));
  // Title and decoration are properties of the widget and can be read at once after this. Size and
  // state go through the window manager and are polled.
  ASSERT_TRUE(wait_mapped(window));

  EXPECT_STREQ(gtk_window_get_title(window.gtk_window()), "Orv Vesk — opções");
  EXPECT_FALSE(gtk_window_get_decorated(window.gtk_window()));
  ASSERT_TRUE(spin_until([&] { return inner_size(window) == std::pair{500, 300}; }));
  ASSERT_TRUE(spin_until([&] {
    auto state = net_wm_state(window);
    return state.count("_NET_WM_STATE_ABOVE") && state.count("_NET_WM_STATE_SKIP_TASKBAR") &&
           state.count("_NET_WM_STATE_SKIP_PAGER");
  }));
}

// Below the minimum the size stops at the minimum. The request waits for the frame: a resize
// sent before the window manager has answered the map can be overtaken by that answer.
TEST_F(WindowTest, ShrinkingStopsAtTheMinimum) {
  WindowOptions opts = options("minimum", blank);
  opts.inner_size = {500, 300};
  opts.min_inner_size = platform::Size{400, 250};
  WebWindow& window = open(std::move(opts));
  ASSERT_TRUE(wait_framed(window));
  // Waits for the starting size first, so that the 400 by 250 seen later can only come from the
  // resize.
  ASSERT_TRUE(spin_until([&] { return inner_size(window) == std::pair{500, 300}; }));
  // Far below the minimum in both directions, so width and height both have to be clamped.
  window.set_outer_size({100, 100});
  ASSERT_TRUE(spin_until([&] { return inner_size(window) == std::pair{400, 250}; }));
}

TEST_F(WindowTest, TransparentWindowGetsAnAlphaVisual) {
  WindowOptions opts = options("transparent", blank);
  opts.transparent = true;
  WebWindow& window = open(std::move(opts));
  ASSERT_TRUE(wait_mapped(window));
  GdkVisual* rgba =
      gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window.gtk_window())));
  // Without a compositing-capable screen there is no such visual, and the comparison below would
  // accept null for null.
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(gtk_widget_get_visual(GTK_WIDGET(window.gtk_window())), rgba);
  GdkRGBA background;
  webkit_web_view_get_background_color(window.web_view(), &background);
  EXPECT_EQ(background.alpha, 0.0);
}

TEST_F(WindowTest, FixedSizeWindowHasItsInnerSize) {
  WindowOptions opts = options("fixed", blank);
  opts.inner_size = {360, 120};
  opts.resizable = false;
  WebWindow& window = open(std::move(opts));
  ASSERT_TRUE(wait_framed(window));
  // A window that cannot be resized by the user tends to follow its content's size request, so the
  // size asked for has to be enforced separately.
  EXPECT_TRUE(spin_until([&] { return inner_size(window) == std::pair{360, 120}; }));
  // Sizes set later hold as well, smaller ones included.
  const auto outer = window.outer_size();
  ASSERT_TRUE(outer);
  // The frame keeps its size, so the change carries over to the inner size: 360 + 60 = 420 wide
  // and 120 - 30 = 90 high.
  window.set_outer_size({outer->width + 60, outer->height - 30});
  EXPECT_TRUE(spin_until([&] { return inner_size(window) == std::pair{420, 90}; }));
  EXPECT_EQ(window.outer_size(), (platform::Size{outer->width + 60, outer->height - 30}));
}

TEST_F(WindowTest, SecondWindowWithTheSameLabelIsRefused) {
  WebWindow& first = open(options("twice", blank));
  // Goes to the shell directly because the fixture's open() would throw on the refusal that is
  // expected here.
  auto second = shell().create_window(options("twice", blank));
  ASSERT_FALSE(second);
  EXPECT_FALSE(second.error().empty());
  EXPECT_EQ(shell().find_window("twice"), &first);
  // Counts the windows of the whole process, so it also relies on earlier tests having closed
  // theirs.
  EXPECT_EQ(shell().windows().size(), 1u);
}

TEST_F(WindowTest, FocusFollowsTheWindowManagerAndIsReported) {
  WebWindow& first = open(options("first", blank));
  // Each focus change is awaited before the next is caused. Otherwise the window manager could
  // skip a step and the order of events would vary.
  ASSERT_TRUE(spin_until([&] { return first.is_focused(); }));
  WebWindow& second = open(options("second", blank));
  ASSERT_TRUE(spin_until([&] { return second.is_focused() && !first.is_focused(); }));
  first.focus();
  ASSERT_TRUE(spin_until([&] { return first.is_focused() && !second.is_focused(); }));

  using E = std::pair<std::string, WindowEvent>;
  std::vector<E> expected{E{"first", WindowEvent::FocusIn}, E{"first", WindowEvent::FocusOut},
                          E{"second", WindowEvent::FocusIn}, E{"second", WindowEvent::FocusOut},
                          E{"first", WindowEvent::FocusIn}};
  std::vector<E> focus_events;
  for (const auto& event : events) {
    // Other kinds of events are left out, since their number and timing are not under test.
    if (event.second == WindowEvent::FocusIn || event.second == WindowEvent::FocusOut) {
      focus_events.push_back(event);
    }
  }
  // Compares the whole sequence, so a focus change reported twice or for the wrong window fails as
  // well.
  EXPECT_EQ(focus_events, expected);
}

// Ways of showing a window that must leave the keyboard focus where it was.
enum class QuietShow { CreatedWithoutFocus, ShownWithoutActivation };

class QuietShowTest : public WindowTest, public ::testing::WithParamInterface<QuietShow> {};

TEST_P(QuietShowTest, FocusStaysWithTheActiveWindow) {
  WebWindow& active = open(options("active", blank));
  // The first window must really hold the focus, or the check that it keeps it would prove
  // nothing.
  ASSERT_TRUE(spin_until([&] { return active.is_focused(); }));

  WindowOptions opts = options("quiet", blank);
  // Each way switches off one thing. CreatedWithoutFocus gives focus = false and visible = true.
  // ShownWithoutActivation gives focus = true and visible = false, so there the later show call
  // alone has to keep the focus away.
  opts.focus = GetParam() != QuietShow::CreatedWithoutFocus;
  opts.visible = GetParam() == QuietShow::CreatedWithoutFocus;
  opts.always_on_top = true;
  WebWindow& quiet = open(std::move(opts));
  if (GetParam() == QuietShow::ShownWithoutActivation) quiet.show_without_activation();
  ASSERT_TRUE(wait_mapped(quiet));
  ASSERT_TRUE(spin_until([&] { return net_wm_state(quiet).count("_NET_WM_STATE_ABOVE") > 0; }));
  // The window manager has placed the window; give it a moment in which it could still move
  // the focus.
  EXPECT_FALSE(spin_until([&] { return quiet.is_focused() || !active.is_focused(); }, 500ms));

  // Asked for explicitly, it does take the focus.
  quiet.focus();
  // Shows that the window can take the focus at all, so the quiet result above is not due to a
  // window that never accepts it.
  EXPECT_TRUE(spin_until([&] { return quiet.is_focused(); }));
}

INSTANTIATE_TEST_SUITE_P(Ways, QuietShowTest,
                         ::testing::Values(QuietShow::CreatedWithoutFocus,
                                           QuietShow::ShownWithoutActivation),
                         [](const auto& info) {
                           return info.param == QuietShow::CreatedWithoutFocus
                                      ? "CreatedWithoutFocus"
                                      : "ShownWithoutActivation";
                         });

class CloseRequestTest : public WindowTest, public ::testing::WithParamInterface<CloseResponse> {};

TEST_P(CloseRequestTest, HandlerDecidesWhetherTheWindowGoes) {
  // Only the close request gets the answer under test. Other events are allowed as they would be
  // without a handler.
  on_window_event = [](Window&, WindowEvent event) {
    return event == WindowEvent::CloseRequested ? GetParam() : CloseResponse::Allow;
  };
  WebWindow& window = open(options("closing", blank));
  // gtk_window_close() does nothing on a window that is not realised, and it delivers the request
  // from the main loop, so both branches below have to spin.
  ASSERT_TRUE(wait_mapped(window));
  // What the title bar's close button does.
  gtk_window_close(window.gtk_window());

  if (GetParam() == CloseResponse::Prevent) {
    ASSERT_TRUE(spin_until([&] {
      return std::count(
                 events.begin(), events.end(),
                 std::pair<std::string, WindowEvent>{"closing", WindowEvent::CloseRequested}) == 1;
    }));
    // `window` may still be used here because the close was refused. The other branch goes by the
    // label alone, since the window is gone there.
    EXPECT_EQ(shell().find_window("closing"), &window);
    EXPECT_TRUE(window.is_visible());
  } else {
    ASSERT_TRUE(spin_until([&] {
      return std::count(events.begin(), events.end(),
                        std::pair<std::string, WindowEvent>{"closing", WindowEvent::Destroyed}) ==
             1;
    }));
    // The Destroyed event has been seen at this point, and by then the label must no longer be
    // registered.
    EXPECT_EQ(shell().find_window("closing"), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Responses, CloseRequestTest,
                         ::testing::Values(CloseResponse::Prevent, CloseResponse::Allow),
                         [](const auto& info) {
                           return info.param == CloseResponse::Prevent ? "Prevent" : "Allow";
                         });

TEST_F(WindowTest, CloseDestroysAndForgetsTheWindow) {
  // open() also puts the label on the fixture's list, so TearDown closes the second "gone" window
  // that is created directly at the end.
  WebWindow& window = open(options("gone", blank));
  // Closing after a finished load tests the release of a view that has really shown a page.
  ASSERT_TRUE(wait_loaded("gone", blank));
  // Every engine and toolkit object of the window is released once it is closed.
  int finalized = 0;
  // Has no captures, so it converts to the plain function pointer GLib expects. The counter
  // travels as user data.
  auto count = [](gpointer counter, GObject*) { ++*static_cast<int*>(counter); };
  g_object_weak_ref(G_OBJECT(window.web_view()), count, &finalized);
  g_object_weak_ref(G_OBJECT(window.gtk_window()), count, &finalized);
  g_object_weak_ref(G_OBJECT(webkit_web_view_get_user_content_manager(window.web_view())), count,
                    &finalized);

  window.close();
  // Label, window list and Destroyed event are checked without spinning, so close() has to settle
  // them before it returns. The release of the three counted objects may take further turns of the
  // loop.
  EXPECT_EQ(shell().find_window("gone"), nullptr);
  EXPECT_TRUE(shell().windows().empty());
  EXPECT_EQ(events.back(), (std::pair<std::string, WindowEvent>{"gone", WindowEvent::Destroyed}));
  EXPECT_TRUE(spin_until([&] { return finalized == 3; }));
  // The label is free again.
  EXPECT_TRUE(shell().create_window(options("gone", blank)));
}

TEST_F(WindowTest, MinimiseAndRestore) {
  WebWindow& window = open(options("minimise", blank));
  ASSERT_TRUE(wait_mapped(window));
  gtk_window_iconify(window.gtk_window());
  // The minimised state must be seen first. Otherwise the check after unminimize() could pass
  // before anything had happened.
  ASSERT_TRUE(spin_until([&] { return window.is_minimized(); }));
  window.unminimize();
  EXPECT_TRUE(spin_until([&] { return !window.is_minimized(); }));
}

TEST_F(WindowTest, OuterGeometryIsSetAndReadInPhysicalPixels) {
  WebWindow& window = open(options("outer", blank));
  // Outer sizes include the title bar, so setting one before the frame exists would give a
  // different result.
  ASSERT_TRUE(wait_framed(window));
  // Position and size are sent back to back without waiting in between, so neither may undo the
  // other.
  window.set_outer_position({210, 140});
  window.set_outer_size({700, 520});
  EXPECT_TRUE(spin_until([&] { return window.outer_position() == platform::Point{210, 140}; }));
  EXPECT_TRUE(spin_until([&] { return window.outer_size() == platform::Size{700, 520}; }));
}

TEST_F(WindowTest, HideAndShow) {
  WebWindow& window = open(options("visibility", blank));
  ASSERT_TRUE(wait_mapped(window));
  window.hide();
  // Visibility as the shell sees it changes within the call. Mapping needs the loop and is awaited
  // at the end.
  EXPECT_FALSE(window.is_visible());
  window.show();
  EXPECT_TRUE(window.is_visible());
  EXPECT_TRUE(wait_mapped(window));
}

TEST_F(WindowTest, RemembersGeometryOncePerBurstAndOnClose) {
  WebWindow& window = open(options("remember", blank));
  ASSERT_TRUE(wait_mapped(window));
  // Lets the first record be written before counting, so it is not charged to the burst.
  ASSERT_TRUE(spin_until([&] { return geometry().get("remember").has_value(); }));
  const int before = geometry().writes("remember");
  // Five moves, to x = 100, 150, 200, 250 and 300, with no turn of the loop between them.
  for (int x = 100; x <= 300; x += 50) window.set_outer_position({x, 200});
  ASSERT_TRUE(spin_until([&] {
    auto record = geometry().get("remember");
    return record && record->x == 300 && record->y == 200;
  }));
  // At most two writes for five moves, so the moves must be merged. One write for each move would
  // give 5 and fail.
  EXPECT_LE(geometry().writes("remember") - before, 2);

  window.close();
  // Read without spinning, so anything close() stores has to be in place when it returns.
  auto last = geometry().get("remember");
  ASSERT_TRUE(last);
  // Closing hides the window on its way out; that is not what is remembered.
  EXPECT_TRUE(last->visible);
  EXPECT_EQ(last->x, 300);
  // The size that options() gives by default: moving and closing must not have changed it.
  EXPECT_EQ(last->width, 640);
  EXPECT_EQ(last->height, 480);
}

TEST_F(WindowTest, RestoresTheRememberedRecord) {
  // The first four values are width, height, x and y. They differ from the 640 by 480 of
  // options(), so a match can only come from the record.
  geometry().set("restored", WindowStateRecord{720, 460, 150, 130, false, true, true, false});
  WebWindow& window = open(options("restored", blank));
  ASSERT_TRUE(wait_mapped(window));
  EXPECT_TRUE(spin_until([&] { return inner_size(window) == std::pair{720, 460}; }));
  // The window manager does the placing, so the position is polled until it settles.
  EXPECT_TRUE(spin_until([&] {
    int x = 0, y = 0;
    gtk_window_get_position(window.gtk_window(), &x, &y);
    return x == 150 && y == 130;
  }));
}

TEST_F(WindowTest, RestoresVisibilityOnlyTowardsShowing) {
  // A window built visible appears even when it was hidden last time (the main window hidden
  // by a close must come back at the next start)...
  geometry().set("was-hidden", WindowStateRecord{500, 400, 10, 10, false, false, true, false});
  // The two records differ only in their sixth value, the visibility: false here and true for the
  // next window. In both cases the window has to end up visible.
  EXPECT_TRUE(open(options("was-hidden", blank)).is_visible());
  // ...and one built hidden is shown when it was visible last time.
  geometry().set("was-shown", WindowStateRecord{500, 400, 10, 10, false, true, true, false});
  WindowOptions hidden = options("was-shown", blank);
  hidden.visible = false;
  EXPECT_TRUE(open(std::move(hidden)).is_visible());
}

TEST_F(WindowTest, RestoresMaximisedState) {
  // The fifth value marks the window as maximised. The window manager carries that out, hence the
  // polling.
  geometry().set("maximised", WindowStateRecord{500, 400, 10, 10, true, true, true, false});
  WebWindow& maximised = open(options("maximised", blank));
  EXPECT_TRUE(spin_until([&] { return gtk_window_is_maximized(maximised.gtk_window()); }));
}

TEST_F(WindowTest, PrimaryMonitorIsTheScreen) {
  auto monitor = shell().primary_monitor();
  ASSERT_TRUE(monitor);
  // run_under_x.sh's screen; openbox reserves no panel.
  EXPECT_EQ(monitor->work_area, (platform::Rect{0, 0, 1920, 1080}));
  // At a scale of 1 logical and physical pixels are equal, which the size checks in these tests
  // rely on.
  EXPECT_EQ(monitor->scale_factor, 1.0);
}

using LoopTest = ShellTest;

// Opens no window, so posting has to work with nothing but the loop running.
TEST_F(LoopTest, PostFromAnotherThreadRunsOnTheMainThread) {
  std::atomic<bool> ran{false};
  std::atomic<bool> on_main{false};
  std::thread poster([&] {
    EXPECT_FALSE(shell().on_main_thread());
    // The references point to locals of the test body and not of the thread, so they stay valid
    // after the thread has ended.
    shell().post([&] {
      // Stored before `ran`, so once `ran` is seen as true this value is final.
      on_main = shell().on_main_thread();
      ran = true;
    });
  });
  poster.join();
  ASSERT_TRUE(spin_until([&] { return ran.load(); }));
  EXPECT_TRUE(on_main);
}

TEST_F(LoopTest, RunOnMainAnswersABackgroundThread) {
  int answer = 0;
  std::thread asker([&] {
    // 0 stands for no answer yet, 42 for the main thread and -1 for any other, so a function run
    // on the wrong thread ends the wait and then fails the comparison.
    answer = platform::run_on_main(shell(), [] { return shell().on_main_thread() ? 42 : -1; });
  });
  // Spinning has to come before the join: the asker is blocked until the main loop runs its
  // function, so joining first would deadlock.
  ASSERT_TRUE(spin_until([&] { return answer != 0; }));
  asker.join();
  EXPECT_EQ(answer, 42);
}

TEST_F(LoopTest, ExitEndsRunWithItsStatus) {
  // The join makes the exit request arrive before run() has even started. It must not get lost, so
  // run() still returns 3.
  std::thread([] { shell().exit(3); }).join();
  EXPECT_EQ(shell().run(), 3);
  // This time the request comes from inside the running loop. The result 0 also shows that run()
  // can be used again and does not keep the earlier 3.
  shell().post([] { shell().exit(0); });
  EXPECT_EQ(shell().run(), 0);
}

struct PermissionCase {
  const char* name;
  // JavaScript source that is pasted as it stands into the getUserMedia() call.
  const char* constraints;
  PermissionAnswer answer;
  PermissionKind kind;
  // What the page reports: "granted", or the name of the error that rejected the request.
  const char* outcome;
  // Makes the test framework print the case's name in place of its raw bytes.
  friend void PrintTo(const PermissionCase& c, std::ostream* out) { *out << c.name; }
};

class PermissionTest : public WindowTest, public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(PermissionTest, MediaRequestIsAskedAndAnswered) {
  std::vector<PermissionKind> asked;
  WindowOptions opts = options("media", blank);
  opts.handlers.permission = [&](PermissionKind kind) {
    // Logged so that the test can check both the kind and the number of questions.
    asked.push_back(kind);
    return GetParam().answer;
  };
  WebWindow& window = open(std::move(opts));
  // The machine has no capture device; the engine's test devices stand in (tests only).
  webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(window.web_view()),
                                                  TRUE);
  // The script has to run in the loaded page. Run earlier, it could land in a document that the
  // navigation then replaces.
  ASSERT_TRUE(wait_loaded("media", blank));
  // Both outcomes become a string, which is then sent over the bridge. For "{audio: true}" with
  // Allow the page ends up invoking `report` with {outcome: 'granted'}.
  window.eval(std::string("navigator.mediaDevices.getUserMedia(") + GetParam().constraints +
              ").then(() => 'granted', (e) => e.name)"
              ".then((outcome) => window.__ORV_SHELL__.invoke('report', {outcome}));");
  auto report = wait_for_call("report");
  // Stops here after a timeout, since `report` is dereferenced next.
  ASSERT_TRUE(report);
  EXPECT_EQ(report->args()["outcome"], GetParam().outcome);
  // Exactly one question is expected, also for audio and video together, which must be asked once
  // as Camera and not once for each device.
  EXPECT_EQ(asked, std::vector<PermissionKind>{GetParam().kind});
}

// Leaving the answer at Default ends in a refusal by the engine, hence NotAllowedError. The case
// names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Requests, PermissionTest,
    ::testing::Values(PermissionCase{"MicrophoneAllowed", "{audio: true}", PermissionAnswer::Allow,
                                     PermissionKind::Microphone, "granted"},
                      PermissionCase{"MicrophoneLeftToTheEngine", "{audio: true}",
                                     PermissionAnswer::Default, PermissionKind::Microphone,
                                     "NotAllowedError"},
                      PermissionCase{"CameraAllowed", "{video: true}", PermissionAnswer::Allow,
                                     PermissionKind::Camera, "granted"},
                      PermissionCase{"BothCountAsCamera", "{audio: true, video: true}",
                                     PermissionAnswer::Default, PermissionKind::Camera,
                                     "NotAllowedError"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orv::test
