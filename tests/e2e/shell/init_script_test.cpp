// Init scripts run at the start of every document, before the page's own scripts, in the top
// frame only or in every frame as asked.

#include "shell_fixture.hpp"

namespace orv::test {
namespace {

using platform::InitScript;
using platform::ScriptFrames;

using InitScriptTest = ShellTest;

TEST_F(InitScriptTest, RunBeforePageScriptsInTheFramesAsked) {
  server().page_file("/init.html", "init.html");
  server().page_file("/init_frame.html", "init_frame.html");
  WindowOptions opts = options("init", server().url(Origin::A, "/init.html"));
  opts.init_scripts = {
      InitScript{"window.__orvTopOnly = (window.__orvTopOnly || 0) + 1;", ScriptFrames::TopOnly},
      InitScript{"window.__orvAllFrames = (window.__orvAllFrames || 0) + 1;",
                 ScriptFrames::AllFrames}};
  open(std::move(opts));

  auto report = wait_for_call("report");
  ASSERT_TRUE(report);
  const json args = report->args();
  // The page's first script already sees both.
  EXPECT_EQ(args["seen"], json::parse(R"({"top":"number","all":"number"})"));
  // Each frame, same-origin or not, got only the every-frame script.
  ASSERT_EQ(args["frames"].size(), 2u);
  for (const json& frame : args["frames"]) {
    EXPECT_EQ(frame["top"], "undefined") << frame["origin"];
    EXPECT_EQ(frame["all"], "number") << frame["origin"];
  }
}

TEST_F(InitScriptTest, RunOncePerDocumentAndAgainAfterNavigation) {
  server().page_file("/once.html", "blank.html");
  server().page_file("/again.html", "blank.html");
  WindowOptions opts = options("once", server().url(Origin::A, "/once.html"));
  opts.init_scripts = {
      InitScript{"window.__orvRuns = (window.__orvRuns || 0) + 1;", ScriptFrames::TopOnly}};
  WebWindow& window = open(std::move(opts));
  ASSERT_TRUE(wait_loaded("once", server().url(Origin::A, "/once.html")));
  ASSERT_TRUE(window.navigate(server().url(Origin::B, "/again.html")));
  ASSERT_TRUE(wait_loaded("once", server().url(Origin::B, "/again.html")));
  window.eval("window.__ORV_SHELL__.invoke('report', {runs: window.__orvRuns});");
  auto report = wait_for_call("report");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->args()["runs"], 1);
}

}  // namespace
}  // namespace orv::test
