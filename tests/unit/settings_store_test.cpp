#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/portable/atomic_file.hpp"
#include "core/settings/settings_file.hpp"
#include "core/settings/settings_store.hpp"

namespace orv::settings {
namespace {

namespace fs = std::filesystem;

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("orv-settings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = dir_ / SETTINGS_FILE_NAME;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
  std::string read() { return platform::read_whole_file(file_).value_or("<missing>"); }

  fs::path dir_;
  fs::path file_;
};

TEST_F(SettingsFileTest, NoFileGivesDefaultsAndCreatesNothing) {
  SettingsStore store(file_, load_settings(file_));
  EXPECT_FALSE(store.current_server());
  EXPECT_EQ(store.shortcuts(), std::make_pair(std::string("CmdOrCtrl+Shift+Space"),
                                              std::string("CmdOrCtrl+Shift+Enter")));
  EXPECT_TRUE(store.auto_update_enabled());
  EXPECT_TRUE(store.island_enabled());
  EXPECT_FALSE(store.stored_member_area());
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(SettingsFileTest, WritesTheExactLayout) {
  SettingsStore store(file_, Settings{});
  ASSERT_TRUE(store.write([](Settings& s) {
    s.server_url = "https://painel.example.com/";
    s.shortcut_chat = "";
    s.member_area = true;
  }));
  EXPECT_EQ(read(),
            "{\n"
            "  \"server_url\": \"https://painel.example.com/\",\n"
            "  \"shortcut_chat\": \"\",\n"
            "  \"shortcut_voice\": null,\n"
            "  \"manual_updates\": false,\n"
            "  \"notch_off\": false,\n"
            "  \"member_area\": true\n"
            "}");
  EXPECT_EQ(store.shortcuts().first, "");
  EXPECT_EQ(store.shortcuts().second, "CmdOrCtrl+Shift+Enter");
  // No temporary file is left next to it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST(SettingsSerialization, EscapesAsJsonAndKeepsUtf8) {
  Settings s;
  s.shortcut_voice = "Ctrl+\"á\"\\\n\x01";
  EXPECT_NE(serialize_settings(s).find(R"("shortcut_voice": "Ctrl+\"á\"\\\n\u0001")"),
            std::string::npos);
  EXPECT_EQ(parse_settings(serialize_settings(s)), s);
}

struct ParseCase {
  const char* name;
  const char* text;
  bool usable;
};

class SettingsParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SettingsParseTest, JudgesTheWholeDocument) {
  const ParseCase& c = GetParam();
  auto parsed = parse_settings(c.text);
  EXPECT_EQ(parsed.has_value(), c.usable) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsParseTest,
    ::testing::Values(
        ParseCase{"empty_object", "{}", true}, ParseCase{"blanks_around", " \r\n\t{}\n \t", true},
        ParseCase{"any_order_and_unknown_members",
                  R"({"member_area": true, "x": {"deep": [1, null]}, "server_url": null})", true},
        ParseCase{"empty", "", false}, ParseCase{"only_blanks", " \n ", false},
        ParseCase{"null_boolean", R"({"manual_updates": null, "server_url": "https://a.b/"})",
                  false},
        ParseCase{"string_boolean", R"({"notch_off": "true"})", false},
        ParseCase{"number_text", R"({"server_url": 5})", false},
        ParseCase{"object_for_known", R"({"shortcut_chat": {}})", false},
        ParseCase{"given_twice", R"({"notch_off": true, "notch_off": true})", false},
        ParseCase{"text_after", "{} x", false}, ParseCase{"second_value", "{}{}", false},
        ParseCase{"array", "[]", false}, ParseCase{"byte_order_mark", "\xEF\xBB\xBF{}", false},
        ParseCase{"invalid_utf8", "{\"server_url\": \"\xff\"}", false},
        ParseCase{"truncated", R"({"server_url": "https://a.b/")", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFileTest, UnusableFileLoadsAsDefaultsAndStaysUntilTheNextChange) {
  write(R"({"server_url": "https://painel.example.com/", "manual_updates": null})");
  SettingsStore store(file_, load_settings(file_));
  EXPECT_EQ(store.snapshot(), Settings{});
  EXPECT_NE(read().find("null"), std::string::npos);  // left untouched
}

TEST_F(SettingsFileTest, UnknownMembersAreDroppedAtTheNextSave) {
  write(R"({"extra": [1, 2], "notch_off": true})");
  SettingsStore store(file_, load_settings(file_));
  EXPECT_FALSE(store.island_enabled());
  ASSERT_TRUE(store.write([](Settings& s) { s.manual_updates = true; }));
  EXPECT_EQ(read().find("extra"), std::string::npos);
  EXPECT_EQ(load_settings(file_).notch_off, true);
}

TEST_F(SettingsFileTest, ServerThatIsNotAnAbsoluteUrlStaysButIsNotAPanel) {
  write(R"({"server_url": ""})");
  SettingsStore store(file_, load_settings(file_));
  EXPECT_EQ(store.snapshot().server_url, "");
  EXPECT_FALSE(store.current_server());
}

TEST_F(SettingsFileTest, DamagedStoreFallsBackAndWritesNothing) {
  SettingsStore store(file_, Settings{"https://painel.example.com/", "", "", true, true, true});
  EXPECT_FALSE(store.write([](Settings& s) {
    s.server_url = "https://half.example.com/";
    throw std::runtime_error("falha no meio");
  }));
  EXPECT_TRUE(store.damaged());
  EXPECT_FALSE(store.current_server());
  EXPECT_TRUE(store.auto_update_enabled());
  EXPECT_TRUE(store.island_enabled());
  EXPECT_FALSE(store.stored_member_area());
  EXPECT_FALSE(store.write([](Settings& s) { s.notch_off = false; }));
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(SettingsFileTest, UnwritableFolderKeepsTheChangeInMemory) {
  fs::path blocked = dir_ / "blocked";
  std::ofstream(blocked) << "a file where the folder should be";
  SettingsStore store(blocked / SETTINGS_FILE_NAME, Settings{});
  EXPECT_TRUE(store.write([](Settings& s) { s.member_area = true; }));
  EXPECT_TRUE(store.stored_member_area());
}

}  // namespace
}  // namespace orv::settings
