// The script bridge against the real engine: what the handler is given, what the page gets
// back, and who cannot reach it at all.

#include <thread>

#include "platform/linux/script_bridge.hpp"
#include "shell_fixture.hpp"

namespace orv::test {
namespace {

using platform::CallOutcome;
using platform::linux_backend::BRIDGE_WORLD;

// How a test answers the page's "ping" call.
struct AnswerCase {
  const char* name;
  std::function<void(BridgeCall, std::vector<std::thread>&)> answer;
  json report;
  friend void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }
};

class BridgeAnswerTest : public ShellTest, public ::testing::WithParamInterface<AnswerCase> {
 protected:
  void TearDown() override {
    for (auto& thread : threads) thread.join();
    ShellTest::TearDown();
  }
  std::vector<std::thread> threads;
};

TEST_P(BridgeAnswerTest, PageGetsTheAnswerAndHandlerGetsTheShellsView) {
  server().page_file("/bridge.html", "blank.html");
  const std::string url = server().url(Origin::A, "/bridge.html");
  WebWindow& window = open_loaded("bridge", url);
  respond = [this](BridgeCall call) {
    if (json::parse(call.message)["cmd"] == "ping")
      return GetParam().answer(std::move(call), threads);
    call.reply(CallOutcome::success("null"));
  };

  window.eval(read_test_file("bridge_call.js"));

  auto report = wait_for_call("report");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->args(), GetParam().report);
  auto ping = calls_named("ping");
  ASSERT_EQ(ping.size(), 1u);
  EXPECT_EQ(ping[0].window_label, "bridge");
  EXPECT_EQ(ping[0].page_url, url);
  EXPECT_EQ(ping[0].parsed, json::parse(R"({"cmd":"ping","args":{"n":1,"text":"olá"}})"));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, BridgeAnswerTest,
    ::testing::Values(
        AnswerCase{"ResultAtOnce",
                   [](BridgeCall call, auto&) {
                     call.reply(CallOutcome::success(R"({"pong":[1,"dois"]})"));
                   },
                   json::parse(R"({"value":{"pong":[1,"dois"]}})")},
        AnswerCase{"ResultFromAnotherThread",
                   [](BridgeCall call, std::vector<std::thread>& threads) {
                     threads.emplace_back(
                         [call = std::move(call)] { call.reply(CallOutcome::success("7")); });
                   },
                   json::parse(R"({"value":7})")},
        AnswerCase{"Rejection",
                   [](BridgeCall call, auto&) { call.reply(CallOutcome::rejection("não deu")); },
                   json::parse(R"({"error":"não deu","isError":true})")},
        AnswerCase{"DroppedUnanswered", [](BridgeCall, auto&) {},
                   json::parse(R"({"error":"chamada sem resposta","isError":true})")},
        AnswerCase{"DroppedOnAnotherThread",
                   [](BridgeCall call, std::vector<std::thread>& threads) {
                     threads.emplace_back([call = std::move(call)] {});
                   },
                   json::parse(R"({"error":"chamada sem resposta","isError":true})")},
        AnswerCase{"ResultThatIsNotJson",
                   [](BridgeCall call, auto&) { call.reply(CallOutcome::success("{oops")); },
                   json::parse(R"({"error":"resposta inválida","isError":true})")},
        AnswerCase{"OnlyTheFirstAnswerCounts",
                   [](BridgeCall call, auto&) {
                     call.reply(CallOutcome::success("1"));
                     call.reply(CallOutcome::success("2"));
                     call.reply(CallOutcome::rejection("tarde"));
                   },
                   json::parse(R"({"value":1})")}),
    [](const auto& info) { return std::string(info.param.name); });

using BridgeTest = ShellTest;

TEST_F(BridgeTest, NotifyTravelsAsThePseudoCommand) {
  server().page_file("/notify.html", "blank.html");
  WebWindow& window = open_loaded("notify", server().url(Origin::A, "/notify.html"));
  window.eval(
      "window.__ORV_SHELL__.notify({title: 'Oi', body: 'Corpo'})"
      ".then(() => window.__ORV_SHELL__.invoke('report', {}));");
  ASSERT_TRUE(wait_for_call("report"));
  auto notify = calls_named("plugin:notification|notify");
  ASSERT_EQ(notify.size(), 1u);
  EXPECT_EQ(notify[0].args(), json::parse(R"({"title":"Oi","body":"Corpo"})"));
}

TEST_F(BridgeTest, ShellGlobalCannotBeReplacedOrChanged) {
  server().page_file("/frozen.html", "blank.html");
  WebWindow& window = open_loaded("frozen", server().url(Origin::A, "/frozen.html"));
  window.eval(R"(
    const original = window.__ORV_SHELL__;
    try { window.__ORV_SHELL__ = {invoke: () => 0}; } catch (e) {}
    try { delete window.__ORV_SHELL__; } catch (e) {}
    try { original.invoke = () => 0; } catch (e) {}
    window.__ORV_SHELL__.invoke('report', {
      same: window.__ORV_SHELL__ === original,
      frozen: Object.isFrozen(original),
      invoke: typeof original.invoke,
      shellKeys: Object.keys(original).sort(),
    });
  )");
  auto report = wait_for_call("report");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->args(), json::parse(R"({"same":true,"frozen":true,"invoke":"function",
                            "shellKeys":["invoke","notify"]})"));
}

TEST_F(BridgeTest, FramesCannotReachTheHandler) {
  server().page_file("/frames.html", "frames.html");
  server().page_file("/probe.html", "probe.html");
  const std::string url = server().url(Origin::A, "/frames.html");
  WebWindow& window = open_loaded("frames", url);

  auto report = wait_for_call("report");
  ASSERT_TRUE(report);
  const json expected_result =
      json::parse(R"({"shell":"undefined","handlers":"undefined","direct":"unreachable"})");
  const json reports = report->args()["reports"];
  ASSERT_EQ(reports.size(), 2u);
  for (const json& frame : reports) {
    EXPECT_EQ(frame["result"], expected_result) << frame["origin"];
  }
  // One more round trip from the top page: anything the frames had managed to send would
  // have arrived before it.
  window.eval("window.__ORV_SHELL__.invoke('done', {});");
  ASSERT_TRUE(wait_for_call("done"));
  for (const RecordedCall& call : calls) {
    EXPECT_EQ(call.page_url, url) << call.message;
    EXPECT_TRUE(call.cmd() == "report" || call.cmd() == "done") << call.message;
  }
}

TEST_F(BridgeTest, PageUrlIsTheCommittedPageWhileAnotherLoads) {
  server().page_file("/committed.html", "blank.html");
  server().hold("/slow.html");
  const std::string url = server().url(Origin::A, "/committed.html");
  WebWindow& window = open_loaded("committed", url);

  // The window starts loading another origin; its answer is held back, so the old page stays
  // while the view already reports the new address.
  ASSERT_TRUE(window.navigate(server().url(Origin::B, "/slow.html")));
  ASSERT_TRUE(spin_until([] { return server().held_count() == 1; }));
  window.eval("window.__ORV_SHELL__.invoke('whoami', {});");
  auto call = wait_for_call("whoami");
  server().release_held();
  ASSERT_TRUE(call);
  EXPECT_EQ(call->page_url, url);
}

TEST_F(BridgeTest, SameDocumentUrlChangeIsFollowed) {
  server().page_file("/history.html", "blank.html");
  WebWindow& window = open_loaded("history", server().url(Origin::A, "/history.html"));
  window.eval(
      "history.pushState({}, '', '/moved?x=1');"
      "window.__ORV_SHELL__.invoke('whoami', {});");
  auto call = wait_for_call("whoami");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->page_url, server().url(Origin::A, "/moved?x=1"));
  EXPECT_EQ(window.current_url(), server().url(Origin::A, "/moved?x=1"));
}

// Posts straight to the native handler from the bridge's own world, past the relay, to show
// that the native side checks what it is given by itself.
class NativeCheckTest : public ShellTest,
                        public ::testing::WithParamInterface<std::pair<const char*, const char*>> {
};

TEST_P(NativeCheckTest, RefusedWithoutReachingTheHandler) {
  server().page_file("/native.html", "blank.html");
  WebWindow& window = open_loaded("native", server().url(Origin::A, "/native.html"));
  const std::string body =
      std::string("const value = ") + GetParam().second +
      ";\n"
      "try { await window.webkit.messageHandlers.orvBridge.postMessage(value); return 'sent'; }\n"
      "catch (e) { return typeof e === 'string' ? e : e.message; }";
  std::optional<std::string> answer;
  webkit_web_view_call_async_javascript_function(
      window.web_view(), body.c_str(), -1, nullptr, BRIDGE_WORLD, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer out) {
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, nullptr);
        char* text = value ? jsc_value_to_string(value) : g_strdup("(nothing)");
        *static_cast<std::optional<std::string>*>(out) = text;
        g_free(text);
        if (value) g_object_unref(value);
      },
      &answer);
  ASSERT_TRUE(spin_until([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, "mensagem inválida");
  EXPECT_TRUE(calls.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Messages, NativeCheckTest,
    ::testing::Values(std::pair{"Object", "({cmd: 'x', args: {}})"}, std::pair{"Number", "42"},
                      std::pair{"TooLarge", "'x'.repeat(16 * 1024 * 1024 + 1)"}),
    [](const auto& info) { return std::string(info.param.first); });

}  // namespace
}  // namespace orv::test
