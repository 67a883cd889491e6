// settings.json survives the program being killed while it saves, the folder being removed
// under it, and being a symbolic link.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "platform/portable/atomic_file.hpp"
#include "core/settings/settings_file.hpp"
#include "core/settings/settings_store.hpp"

namespace orv::settings {
namespace {

namespace fs = std::filesystem;

class CrashSafeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("orv-crash-safe-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = dir_ / SETTINGS_FILE_NAME;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  fs::path file_;
};

TEST_F(CrashSafeFileTest, KilledSavesLeaveTheOldOrTheNewRecord) {
  Settings first;
  first.server_url = "https://painel.exemplo.com.br/";
  Settings second;
  second.server_url = "http://192.168.0.10:8080/";
  second.shortcut_chat = "Ctrl+Alt+Espaço";
  second.notch_off = true;
  save_settings(file_, first);

  std::mt19937 random(20261213);
  std::uniform_int_distribution<int> delay_us(0, 3000);
  for (int kill = 0; kill < 300; ++kill) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SettingsStore store(file_, first);
      for (bool flip = false;; flip = !flip) {
        store.write([&](Settings& s) { s = flip ? first : second; });
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    const auto text = platform::read_whole_file(file_);
    ASSERT_TRUE(text) << "after kill " << kill;
    const auto record = parse_settings(*text);
    ASSERT_TRUE(record) << "after kill " << kill << ": " << *text;
    ASSERT_TRUE(*record == first || *record == second) << *text;
    // The next start clears what the killed save left beside the file.
    EXPECT_EQ(load_settings(file_), *record);
    ASSERT_EQ(names_in(dir_), std::vector<std::string>{SETTINGS_FILE_NAME}) << "after " << kill;
  }
}

TEST_F(CrashSafeFileTest, OnlyTemporariesOfDeadWritersAreRemoved) {
  const auto touch = [&](const std::string& name) { std::ofstream(dir_ / name) << "{"; };
  touch("settings.json.Ab12Cd");       // left by a killed save
  touch("settings.json.Zz99zz");       // still being written (locked below)
  touch("settings.json.bak");          // not a temporary of ours
  touch("settings.json.Ab12Cd9");      // one character too many
  touch(".window-state.json.Ab12Cd");  // another file's temporary
  const int writer = ::open((dir_ / "settings.json.Zz99zz").c_str(), O_RDONLY);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);

  (void)load_settings(file_);

  EXPECT_EQ(names_in(dir_),
            (std::vector<std::string>{".window-state.json.Ab12Cd", "settings.json.Ab12Cd9",
                                      "settings.json.Zz99zz", "settings.json.bak"}));
  ::close(writer);
}

TEST_F(CrashSafeFileTest, SaveRecreatesARemovedFolder) {
  const fs::path folder = dir_ / "config" / "br.com.zazudozariz.vesk";
  fs::create_directories(folder);
  SettingsStore store(folder / SETTINGS_FILE_NAME, Settings{});
  fs::remove_all(dir_ / "config");

  ASSERT_TRUE(store.write([](Settings& s) { s.member_area = true; }));
  EXPECT_EQ(load_settings(folder / SETTINGS_FILE_NAME), store.snapshot());
}

TEST_F(CrashSafeFileTest, SymbolicLinkStaysALinkAndItsFileIsReplaced) {
  for (const bool relative : {false, true}) {
    SCOPED_TRACE(relative ? "relative link" : "absolute link");
    const fs::path kept = dir_ / "dotfiles" / (relative ? "rel.json" : "abs.json");
    fs::create_directories(kept.parent_path());
    std::ofstream(kept) << "{}";
    fs::remove(file_);
    fs::create_symlink(relative ? fs::path("dotfiles") / kept.filename() : kept, file_);

    SettingsStore store(file_, load_settings(file_));
    ASSERT_TRUE(store.write([](Settings& s) { s.notch_off = true; }));

    EXPECT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(platform::read_whole_file(kept), serialize_settings(store.snapshot()));
    EXPECT_EQ(names_in(kept.parent_path()).size(), relative ? 2u : 1u);
  }
}

}  // namespace
}  // namespace orv::settings
