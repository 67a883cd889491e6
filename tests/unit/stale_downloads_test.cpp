// Start-up clean-up of the staging folders a killed run left in the Downloads folder: ours go
// with what they hold, nothing else is touched, and no symbolic link leads anywhere else.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/stale_downloads.hpp"
#include "platform/portable/staged_download.hpp"

namespace orv::platform::linux_backend {
namespace {

namespace fs = std::filesystem;

class StaleDownloadsTest : public ::testing::Test {
 protected:
  StaleDownloadsTest()
      : root_(fs::temp_directory_path() /
              ("orv-stale-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(::getpid()))),
        downloads_(root_ / "Downloads"),
        elsewhere_(root_ / "elsewhere") {
    fs::remove_all(root_);
    fs::create_directories(downloads_);
    fs::create_directories(elsewhere_);
    write(elsewhere_ / "importante.txt", "do usuario");
  }
  ~StaleDownloadsTest() override { fs::remove_all(root_); }

  static void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  fs::path root_;
  fs::path downloads_;
  fs::path elsewhere_;
};

TEST_F(StaleDownloadsTest, RemovesOnlyOurStagingFoldersAndFollowsNoLink) {
  enum class Kind { Folder, File, LinkToFolder };
  struct Entry {
    std::string name;
    Kind kind;
    bool removed;
  };
  const std::vector<Entry> entries = {
      {".orvvesk-baixando-a1B2c3", Kind::Folder, true},
      {".orvvesk-baixando-ZZZZZZ", Kind::Folder, true},
      {".orvvesk-baixando-", Kind::Folder, false},
      {".orvvesk-baixando-abc12", Kind::Folder, false},
      {".orvvesk-baixando-abc1234", Kind::Folder, false},
      {".orvvesk-baixando-abc-12", Kind::Folder, false},
      {".orvvesk-baixando-abc12\xC3\xA9", Kind::Folder, false},
      {"orvvesk-baixando-abc123", Kind::Folder, false},
      {".Orvvesk-baixando-abc123", Kind::Folder, false},
      {".orvvesk-baixandoXabc123", Kind::Folder, false},
      {".orvvesk-baixando-fil123", Kind::File, false},
      {".orvvesk-baixando-lnk123", Kind::LinkToFolder, false},
      {"relatorio.pdf", Kind::File, false},
  };
  for (const Entry& entry : entries) {
    const fs::path path = downloads_ / entry.name;
    switch (entry.kind) {
      case Kind::Folder:
        fs::create_directory(path);
        write(path / "arquivo", "parcial");
        break;
      case Kind::File:
        write(path, "do usuario");
        break;
      case Kind::LinkToFolder:
        fs::create_directory_symlink(elsewhere_, path);
        break;
    }
  }
  // Inside a folder of ours: a nested folder, and links to the user's files, which go as links.
  const fs::path ours = downloads_ / ".orvvesk-baixando-a1B2c3";
  fs::create_directory(ours / "dentro");
  write(ours / "dentro" / "arquivo.parcial", "parcial");
  fs::create_symlink(elsewhere_ / "importante.txt", ours / "ligacao");
  fs::create_directory_symlink(elsewhere_, ours / "pasta-ligada");

  EXPECT_EQ(remove_stale_staging_folders(downloads_), 2);

  for (const Entry& entry : entries) {
    EXPECT_EQ(!fs::exists(fs::symlink_status(downloads_ / entry.name)), entry.removed)
        << entry.name;
  }
  EXPECT_TRUE(fs::is_symlink(downloads_ / ".orvvesk-baixando-lnk123"));
  EXPECT_EQ(fs::file_size(downloads_ / "relatorio.pdf"), 10u);
  EXPECT_EQ(fs::file_size(downloads_ / ".orvvesk-baixando-abc12" / "arquivo"), 7u);
  EXPECT_EQ(fs::file_size(elsewhere_ / "importante.txt"), 10u);
}

TEST_F(StaleDownloadsTest, RecognisesTheFoldersDownloadsAreStagedIn) {
  auto staged = platform::StagedDownload::create(downloads_);
  ASSERT_TRUE(staged.ok()) << staged.error();
  write(staged->file(), "parcial");
  const fs::path workspace = staged->file().parent_path();
  ASSERT_EQ(workspace.parent_path(), downloads_);

  EXPECT_TRUE(is_staging_folder_name(workspace.filename().string()));
  EXPECT_EQ(remove_stale_staging_folders(downloads_), 1);
  EXPECT_FALSE(fs::exists(workspace));
}

TEST_F(StaleDownloadsTest, NoDownloadsFolderIsNothingToDo) {
  EXPECT_EQ(remove_stale_staging_folders(root_ / "nenhuma"), 0);
}

}  // namespace
}  // namespace orv::platform::linux_backend
