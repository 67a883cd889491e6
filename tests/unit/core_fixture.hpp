#pragma once

// An App built on the fakes, with its settings file in a fresh folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "core/app.hpp"
#include "platform/fake/fake_deep_links.hpp"
#include "platform/fake/fake_global_shortcuts.hpp"
#include "platform/fake/fake_services.hpp"
#include "platform/fake/fake_shell.hpp"
#include "platform/fake/fake_single_instance.hpp"
#include "platform/fake/fake_tray.hpp"
#include "platform/fake/fake_updater.hpp"

namespace orv::testing {

inline AppConfig test_config() {
  auto config = build_app_config();
  EXPECT_TRUE(config.ok()) << (config ? "" : config.error());
  return config ? std::move(config).value() : AppConfig{};
}

class CoreTest : public ::testing::Test {
 protected:
  CoreTest()
      : root_(std::filesystem::temp_directory_path() /
              ("orv-core-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(::getpid()))),
        paths(root_) {
    std::filesystem::remove_all(root_);
  }
  ~CoreTest() override { std::filesystem::remove_all(root_); }

  // Writes settings.json before start-up, as a previous run would have left it.
  void given_settings_file(const std::string& text) {
    auto path = settings_path(paths);
    ASSERT_TRUE(path.ok());
    std::ofstream(*path, std::ios::binary) << text;
  }
  void given_panel(const std::string& address, bool member_area = false) {
    given_settings_file(R"({"server_url": ")" + address + R"(", "member_area": )" +
                        (member_area ? "true" : "false") + "}");
  }

  // Builds the App on the fakes, without running the setup hook.
  App& build() {
    auto file = settings_path(paths);
    EXPECT_TRUE(file.ok());
    app = std::make_unique<App>(Services{shell, paths, autostart, tasks, opener, notifier,
                                         user_state, shortcuts, updater, tray},
                                test_config(), *file);
    app->services.deep_links = &deep_links;
    app->services.single_instance = &single_instance;
    return *app;
  }

  // Builds the App and runs the setup hook.
  App& start() {
    build();
    auto setup = run_setup(*app);
    EXPECT_TRUE(setup.ok()) << (setup ? "" : setup.error());
    return *app;
  }

  platform::fake::FakeWindow& main() {
    auto* window = shell.window(MAIN_WINDOW);
    EXPECT_NE(window, nullptr);
    return *window;
  }

  std::string settings_text() {
    std::ifstream in(*settings_path(paths), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::file_time_type settings_mtime() {
    return std::filesystem::last_write_time(*settings_path(paths));
  }

  std::string local(const std::string& path) { return shell.local_origin().url(path); }

  std::filesystem::path root_;
  platform::fake::FakeShell shell;
  platform::fake::FakePaths paths;
  platform::fake::FakeAutostart autostart;
  platform::fake::FakeTaskRuntime tasks;
  platform::fake::FakeOpener opener;
  platform::fake::FakeNotifier notifier;
  platform::fake::FakeUserState user_state;
  platform::fake::FakeGlobalShortcuts shortcuts;
  platform::fake::FakeDeepLinks deep_links;
  platform::fake::FakeSingleInstance single_instance;
  platform::fake::FakeUpdater updater;
  platform::fake::FakeTray tray;
  std::unique_ptr<App> app;
};

}  // namespace orv::testing
