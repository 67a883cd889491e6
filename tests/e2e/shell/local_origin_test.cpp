// The local-page origin: the embedded pages served under the shell's own scheme, and the
// website data kept in the XDG folders.

#include <filesystem>

#include "platform/portable/embedded.hpp"
#include "platform/linux/app_identity.hpp"
#include "shell_fixture.hpp"

namespace orv::test {
namespace {

class LocalOriginTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    if (!embedded::read(embedded::ui_assets(), "index.html")) GTEST_SKIP() << "no ui/index.html";
    index = shell().local_origin().url("index.html");
  }

  // Runs `expression` (a promise) in the local page and answers what it resolved to.
  std::optional<json> evaluate_in_page(WebWindow& window, const std::string& expression) {
    const std::size_t before = calls_named("probe").size();
    window.eval("Promise.resolve(" + expression +
                ").then((value) => window.__ORV_SHELL__.invoke('probe', {value}),"
                " (e) => window.__ORV_SHELL__.invoke('probe', {error: String(e)}));");
    if (!spin_until([&] { return calls_named("probe").size() > before; })) return std::nullopt;
    return calls_named("probe").back().args();
  }

  std::string index;
};

TEST_F(LocalOriginTest, RelativeUrlOpensTheEmbeddedPage) {
  EXPECT_EQ(index, "orvvesk-app://app.orvvesk.invalid/index.html");
  WebWindow& window = open_loaded("local", "index.html");
  EXPECT_EQ(window.current_url(), index);

  // The page reads itself back: the bytes are the embedded file's, with its MIME type.
  auto fetched = evaluate_in_page(
      window,
      "fetch('index.html').then(async (r) => ({type: r.headers.get('content-type'),"
      " text: await r.text()}))");
  ASSERT_TRUE(fetched);
  EXPECT_EQ((*fetched)["value"]["type"], "text/html; charset=utf-8") << fetched->dump();
  EXPECT_EQ((*fetched)["value"]["text"], *embedded::read(embedded::ui_assets(), "index.html"));

  auto icon = evaluate_in_page(
      window,
      "new Promise((resolve) => { const img = new Image();"
      " img.onload = () => resolve(img.naturalWidth > 0); img.onerror = () => resolve(false);"
      " img.src = 'icon.png'; })");
  ASSERT_TRUE(icon);
  EXPECT_EQ((*icon)["value"], true);
}

TEST_F(LocalOriginTest, LocalPageCallsCarryTheLocalUrl) {
  WebWindow& window = open_loaded("local-call", "index.html");
  window.eval("window.__ORV_SHELL__.invoke('whoami', {});");
  auto call = wait_for_call("whoami");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->window_label, "local-call");
  EXPECT_EQ(call->page_url, index);
}

TEST_F(LocalOriginTest, UnknownPathIsNotFound) {
  WebWindow& window = open_loaded("local-missing", "index.html");
  auto missing = evaluate_in_page(window, "fetch('nao-existe.html').then((r) => r.status)");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->contains("error")) << missing->dump();
}

TEST_F(LocalOriginTest, OtherHostOfTheSchemeIsNotFound) {
  WebWindow& window = open_loaded("local-host", "index.html");
  std::vector<std::string> failed;
  gulong id = g_signal_connect(
      window.web_view(), "load-failed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer out) {
        static_cast<std::vector<std::string>*>(out)->push_back(uri);
        return FALSE;
      }),
      &failed);
  const std::string foreign = "orvvesk-app://outro.invalid/index.html";
  ASSERT_TRUE(window.navigate(foreign));
  EXPECT_TRUE(spin_until([&] { return !failed.empty(); }));
  g_signal_handler_disconnect(window.web_view(), id);
  EXPECT_EQ(failed, std::vector<std::string>{foreign});
  EXPECT_EQ(window.current_url(), index);
}

TEST_F(LocalOriginTest, LocalPageReachesPlainHttpWithoutCors) {
  // The setup page probes panel addresses on the local network over plain http.
  WebWindow& window = open_loaded("local-fetch", "index.html");
  auto fetched = evaluate_in_page(window, "fetch('" + server().url(Origin::A, "/blank.html") +
                                              "', {mode: 'no-cors'}).then((r) => r.type)");
  ASSERT_TRUE(fetched);
  EXPECT_EQ((*fetched)["value"], "opaque") << fetched->dump();
}

TEST_F(LocalOriginTest, CookiesAreKeptInTheDataFolder) {
  server().page_file("/cookie.html", "blank.html");
  WebWindow& window = open_loaded("cookies", server().url(Origin::A, "/cookie.html"));
  window.eval("document.cookie = 'kept=1; max-age=3600';");
  const auto file = std::filesystem::path(g_get_user_data_dir()) / platform::linux_backend::APP_ID /
                    "cookies.sqlite";
  EXPECT_TRUE(spin_until([&] { return std::filesystem::exists(file); }));
}

}  // namespace
}  // namespace orv::test
