// The configuration packed into the program, value by value, and who may call each command
// once it is in force: a permission dropped from a list, or a misspelt one, shows up here.

#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/app_config.hpp"
#include "core/capabilities.hpp"
#include "core/commands.hpp"
#include "url/url.hpp"

namespace orv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const platform::LocalOrigin LOCAL{"orvvesk-app", "app.orvvesk.invalid"};

AppConfig packed_config() {
  auto config = build_app_config();
  EXPECT_TRUE(config.ok()) << (config ? "" : config.error());
  return config ? std::move(config).value() : AppConfig{};
}

TEST(StaticConfigTest, IdentityAndFacilitySettings) {
  const AppConfig config = packed_config();
  EXPECT_EQ(config.product_name, "Orv Vesk");
  EXPECT_EQ(config.version, "0.3.5");
  EXPECT_EQ(config.identifier, "br.com.zazudozariz.vesk");
  EXPECT_TRUE(config.with_global_script);
  EXPECT_THAT(config.icons,
              ElementsAre("icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                          "icons/icon.icns", "icons/icon.ico"));
  EXPECT_THAT(config.deep_link_schemes, ElementsAre("orvvesk"));
  ASSERT_EQ(config.updater.endpoints.size(), 1u);
  const std::string& endpoint = config.updater.endpoints[0];
  EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
  EXPECT_TRUE(endpoint.ends_with("/desktop/{{target}}/{{arch}}/{{current_version}}")) << endpoint;
  // base64 of a minisign public key file: "untrusted comment: …" and the key line.
  EXPECT_EQ(config.updater.pubkey.size(), 152u);
  EXPECT_TRUE(config.updater.pubkey.starts_with("dW50cnVzdGVkIGNvbW1lbnQ6"));
  EXPECT_EQ(config.updater.windows_install_mode, "passive");
}

TEST(StaticConfigTest, LocalPagesCapability) {
  const Capability capability = packed_config().static_capability;
  EXPECT_THAT(capability.windows, ElementsAre("main", "config"));
  EXPECT_TRUE(capability.local);
  EXPECT_TRUE(capability.remote.empty());
  EXPECT_THAT(capability.permissions,
              ElementsAre("core:default", "allow-change-server", "allow-check-updates",
                          "allow-get-server", "allow-get-settings", "allow-install-update",
                          "allow-notch-settings", "allow-save-server", "allow-save-shortcuts",
                          "allow-set-auto-update", "allow-set-autostart", "allow-set-notch"));
}

TEST(StaticConfigTest, TheTwentyTwoCommands) {
  std::vector<std::string> names;
  for (const auto& spec : command_table()) names.emplace_back(spec.name);
  EXPECT_THAT(names,
              ElementsAre("change_server", "check_updates", "get_server", "get_settings",
                          "install_update", "island_expand", "island_open", "notch_logout",
                          "notch_session_request", "notch_set_session", "notch_settings",
                          "open_external", "open_settings", "remember_notification", "save_server",
                          "save_shortcuts", "server_switch_ready", "set_auto_update",
                          "set_autostart", "set_notch", "show_app_menu", "start_browser_login"));
}

TEST(StaticConfigTest, UnknownPermissionIsAConfigurationErrorNamingIt) {
  const std::string config = R"({"productName": "Orv Vesk", "version": "0.3.5",
    "identifier": "br.com.zazudozariz.vesk", "bundle": {"icon": []},
    "plugins": {"deep-link": {"desktop": {"schemes": ["orvvesk"]}},
                "updater": {"endpoints": [], "pubkey": "", "windows": {"installMode": "passive"}}}})";
  const auto capability = [](const std::string& permission) {
    return R"({"identifier": "paginas-locais", "windows": ["main"], "local": true,
               "remote": [], "permissions": ["core:default", ")" +
           permission + R"("]})";
  };
  for (const char* known : {"allow-get-server", "deny-set-notch", "notification:default"}) {
    EXPECT_TRUE(parse_app_config(config, capability(known)).ok()) << known;
  }
  for (const char* unknown : {"allow-get-servers", "allow-get_server", "Allow-get-server",
                              "allow-notify", "core:everything", "get-server"}) {
    auto parsed = parse_app_config(config, capability(unknown));
    ASSERT_FALSE(parsed.ok()) << unknown;
    EXPECT_THAT(parsed.error(), HasSubstr(std::string("permissão desconhecida: ") + unknown));
  }
}

// Who may call what once the panel at http://127.0.0.1:8080/ is stored, as start-up grants it.
TEST(StaticConfigTest, CommandsEachCallerMayCall) {
  const std::set<std::string> local_pages = {"change_server", "check_updates",  "get_server",
                                             "get_settings",  "install_update", "notch_settings",
                                             "save_server",   "save_shortcuts", "set_auto_update",
                                             "set_autostart", "set_notch"};
  const std::set<std::string> panel = {
      "remember_notification", "open_external", "start_browser_login",
      "open_settings",         "show_app_menu", "notch_session_request",
      "notch_set_session",     "notch_logout",  "server_switch_ready"};
  const std::set<std::string> island = {"island_expand", "island_open", "open_settings"};
  std::set<std::string> main_local = local_pages;
  main_local.insert(panel.begin(), panel.end());

  struct Caller {
    const char* window;
    std::string page;
    std::set<std::string> before_panel;
    std::set<std::string> with_panel;
    bool notifies;
  };
  const std::string local_page = LOCAL.url("/index.html");
  const std::string panel_page = "http://127.0.0.1:8080/admin/chat?x=1";
  const std::vector<Caller> callers = {
      {"main", local_page, local_pages, main_local, true},
      {"config", LOCAL.url("/config.html"), local_pages, local_pages, false},
      {"main", panel_page, {}, panel, true},
      {"ilha", panel_page, {}, island, false},
      {"ilha", local_page, {}, island, false},
      {"config", panel_page, {}, {}, false},
      {"main", "http://127.0.0.1:8081/admin/", {}, {}, false},
      {"main", "https://127.0.0.1:8080/admin/", {}, {}, false},
      {"other", local_page, {}, {}, false},
  };

  CapabilityTable table(LOCAL);
  ASSERT_TRUE(table.add(packed_config().static_capability).ok());
  const auto allowed_for = [&](const Caller& caller) {
    std::set<std::string> allowed;
    for (const auto& spec : command_table()) {
      if (table.allows_command(caller.window, caller.page, spec.name)) allowed.emplace(spec.name);
    }
    return allowed;
  };
  for (const Caller& caller : callers) {
    EXPECT_EQ(allowed_for(caller), caller.before_panel) << caller.window << " " << caller.page;
  }
  grant_remote_capabilities(table, *url::parse("http://127.0.0.1:8080/"));
  for (const Caller& caller : callers) {
    EXPECT_EQ(allowed_for(caller), caller.with_panel) << caller.window << " " << caller.page;
    EXPECT_EQ(table.allows_notification(caller.window, caller.page), caller.notifies)
        << caller.window << " " << caller.page;
  }
}

}  // namespace
}  // namespace orv
