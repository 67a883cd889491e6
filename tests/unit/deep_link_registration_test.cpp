// Registering the application's scheme in the user's desktop files.

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/portable/atomic_file.hpp"
#include "platform/linux/deep_links.hpp"
#include "platform/linux/mimeapps_list.hpp"

namespace orv::platform::linux_backend {
namespace {

constexpr const char* KEY = "x-scheme-handler/orvvesk";

struct ListCase {
  const char* name;
  const char* before;
  const char* after;
};

class MimeappsListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(MimeappsListTest, ChangesOnlyTheOneKey) {
  EXPECT_EQ(set_default_application(GetParam().before, KEY, "novo.desktop"), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, MimeappsListTest,
    ::testing::Values(
        ListCase{"empty", "", "[Default Applications]\nx-scheme-handler/orvvesk=novo.desktop\n"},
        ListCase{"replaced_in_place",
                 "# minhas escolhas\n[Default Applications]\ntext/html=firefox.desktop\n"
                 "x-scheme-handler/orvvesk=velho.desktop\nimage/png=eog.desktop\n\n"
                 "[Added Associations]\nx-scheme-handler/orvvesk=velho.desktop;\n",
                 "# minhas escolhas\n[Default Applications]\ntext/html=firefox.desktop\n"
                 "x-scheme-handler/orvvesk=novo.desktop\nimage/png=eog.desktop\n\n"
                 "[Added Associations]\nx-scheme-handler/orvvesk=velho.desktop;\n"},
        ListCase{"spaces_around_the_key_and_repeats",
                 "[Default Applications]\n x-scheme-handler/orvvesk = a.desktop\r\n"
                 "x-scheme-handler/orvvesk=b.desktop\nx-scheme-handler/orvveskx=c.desktop\n",
                 "[Default Applications]\nx-scheme-handler/orvvesk=novo.desktop\n"
                 "x-scheme-handler/orvveskx=c.desktop\n"},
        ListCase{"added_at_the_top_of_the_group",
                 "[Added Associations]\ntext/plain=gedit.desktop;\n[Default Applications]\r\n"
                 "text/plain=gedit.desktop",
                 "[Added Associations]\ntext/plain=gedit.desktop;\n[Default Applications]\r\n"
                 "x-scheme-handler/orvvesk=novo.desktop\ntext/plain=gedit.desktop"},
        ListCase{"other_group_only_no_final_newline",
                 "[Added Associations]\ntext/plain=gedit.desktop;",
                 "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
                 "x-scheme-handler/orvvesk=novo.desktop\n"},
        ListCase{"key_in_another_group_is_not_it",
                 "[Removed Associations]\nx-scheme-handler/orvvesk=novo.desktop\n",
                 "[Removed Associations]\nx-scheme-handler/orvvesk=novo.desktop\n\n"
                 "[Default Applications]\nx-scheme-handler/orvvesk=novo.desktop\n"}),
    [](const auto& info) { return std::string(info.param.name); });

class SchemeRegistrationTest : public ::testing::Test {
 protected:
  SchemeRegistrationTest()
      : root_(std::filesystem::temp_directory_path() /
              ("orv-scheme-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "config");
    files_ = {"/opt/Orv Vesk/orv$vesk", root_ / "data/applications/orv.url-handler.desktop",
              root_ / "config/mimeapps.list"};
  }
  ~SchemeRegistrationTest() override { std::filesystem::remove_all(root_); }

  std::string read(const std::filesystem::path& path) { return *read_whole_file(path); }

  std::filesystem::path root_;
  DeepLinkFiles files_;
};

TEST_F(SchemeRegistrationTest, WritesTheEntryAndTheDefaultKeepingTheUsersLines) {
  const std::string user_list =
      "[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\n"
      "text/html=firefox.desktop;\n";
  std::ofstream(files_.mimeapps_list) << user_list;
  ::chmod(files_.mimeapps_list.c_str(), 0640);

  XdgDeepLinks links({"orvvesk"}, {"orvvesk"}, files_);
  ASSERT_TRUE(links.register_schemes().ok());
  EXPECT_EQ(read(files_.desktop_entry),
            "[Desktop Entry]\nType=Application\nName=Orv Vesk\n"
            "Exec=\"/opt/Orv Vesk/orv\\\\$vesk\" %u\n"
            "MimeType=x-scheme-handler/orvvesk;\nNoDisplay=true\nTerminal=false\n");
  EXPECT_EQ(read(files_.mimeapps_list),
            "[Default Applications]\nx-scheme-handler/orvvesk=orv.url-handler.desktop\n"
            "text/html=firefox.desktop\n\n[Added Associations]\ntext/html=firefox.desktop;\n");
  struct stat status {};
  ASSERT_EQ(::stat(files_.mimeapps_list.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);

  // At the next start nothing changes, so nothing is written again.
  const auto written = std::filesystem::last_write_time(files_.mimeapps_list);
  const ino_t inode = status.st_ino;
  ASSERT_TRUE(links.register_schemes().ok());
  ASSERT_EQ(::stat(files_.mimeapps_list.c_str(), &status), 0);
  EXPECT_EQ(status.st_ino, inode);
  EXPECT_EQ(std::filesystem::last_write_time(files_.mimeapps_list), written);
}

TEST_F(SchemeRegistrationTest, ListKeptInDotfilesStaysALink) {
  const std::filesystem::path dotfiles = root_ / "dotfiles/mimeapps.list";
  std::filesystem::create_directories(dotfiles.parent_path());
  std::ofstream(dotfiles) << "[Default Applications]\n";
  std::filesystem::create_symlink(dotfiles, files_.mimeapps_list);

  XdgDeepLinks links({"orvvesk"}, {"orvvesk"}, files_);
  ASSERT_TRUE(links.register_schemes().ok());
  EXPECT_TRUE(std::filesystem::is_symlink(files_.mimeapps_list));
  EXPECT_EQ(read(dotfiles),
            "[Default Applications]\nx-scheme-handler/orvvesk=orv.url-handler.desktop\n");
}

TEST_F(SchemeRegistrationTest, FailureIsAnErrorText) {
  std::filesystem::create_directories(root_ / "data");
  std::ofstream(root_ / "data/applications") << "um arquivo, não uma pasta";
  XdgDeepLinks links({"orvvesk"}, {"orvvesk"}, files_);
  Status registered = links.register_schemes();
  ASSERT_FALSE(registered.ok());
  EXPECT_FALSE(registered.error().empty());
  EXPECT_FALSE(std::filesystem::exists(files_.mimeapps_list));
}

TEST(XdgDeepLinksTest, StartLinkAndSecondStartsAsTheDesktopHandsThem) {
  XdgDeepLinks links({"orvvesk"}, {"/usr/bin/orvvesk", "orvvesk://chat?voz=1"});
  EXPECT_EQ(links.start_links(), (std::vector<std::string>{"orvvesk://chat?voz=1"}));
  std::vector<std::string> payloads;
  links.on_new_links([&](const std::string& payload) { payloads.push_back(payload); });
  links.accept_arguments({"/usr/bin/orvvesk", "orvvesk://login?code=a&state=b"});
  links.accept_arguments({"/usr/bin/orvvesk", "orvvesk://a", "orvvesk://b"});
  links.accept_arguments({"/usr/bin/orvvesk", "mailto:a@b.example"});
  EXPECT_THAT(payloads, ::testing::ElementsAre(R"(["orvvesk://login?code=a&state=b"])"));

  XdgDeepLinks plain({"orvvesk"}, {"/usr/bin/orvvesk"});
  EXPECT_EQ(plain.start_links(), std::nullopt);
}

}  // namespace
}  // namespace orv::platform::linux_backend
