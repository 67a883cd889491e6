// The portable file code on Windows' file system: names from UTF-8 text land as the right
// UTF-16 names, saves replace files whole, and a killed save's temporary file is cleaned up
// while one still being written is not.

#include <gmock/gmock.h>
#include <windows.h>

#include <filesystem>

#include "platform/portable/atomic_file.hpp"
#include "platform/portable/staged_download.hpp"
#include "platform/portable/utf8_path.hpp"

namespace orv::platform {
namespace {

namespace fs = std::filesystem;

class WindowsFilesTest : public ::testing::Test {
 protected:
  WindowsFilesTest()
      : root_(fs::temp_directory_path() /
              (L"orv-files-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
               std::to_wstring(reinterpret_cast<std::uintptr_t>(this)))) {
    fs::create_directories(root_);
  }
  ~WindowsFilesTest() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // The names in `folder` as the system lists them, in UTF-16.
  static std::vector<std::wstring> listed(const fs::path& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW((folder / L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") names.push_back(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
  }

  fs::path root_;
};

TEST_F(WindowsFilesTest, SavesIntoFoldersNamedInUtf8AndReplacesWhole) {
  const fs::path folder = root_ / path_from_utf8("Usu\xC3\xA1rios/Jos\xC3\xA9 \xE6\x9D\x8E");
  const fs::path file = folder / "settings.json";
  ASSERT_TRUE(write_file_atomically(file, "{\"a\": 1}").ok());
  ASSERT_TRUE(write_file_atomically(file, "{}").ok());
  EXPECT_EQ(read_whole_file(file), "{}");
  EXPECT_THAT(listed(root_ / L"Usu\u00e1rios"), ::testing::ElementsAre(L"Jos\u00e9 \u674e"));
  EXPECT_THAT(listed(folder), ::testing::ElementsAre(L"settings.json"));
  EXPECT_EQ(path_to_utf8(folder.filename()), "Jos\xC3\xA9 \xE6\x9D\x8E");
}

TEST_F(WindowsFilesTest, LeftoverTemporaryIsRemovedOneStillOpenIsKept) {
  const fs::path file = root_ / "settings.json";
  ASSERT_TRUE(write_file_atomically(file, "{}").ok());
  // What a killed save leaves, and what a save under way in another process holds open.
  const fs::path killed = root_ / "settings.json.Ab3dE9";
  const fs::path writing = root_ / "settings.json.Zz9yX1";
  ASSERT_TRUE(write_file_atomically(killed, "x").ok());
  HANDLE open = ::CreateFileW(writing.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  const fs::path unrelated = root_ / "settings.json.bak";
  ASSERT_TRUE(write_file_atomically(unrelated, "y").ok());

  remove_leftover_temporaries(file);
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(writing));
  EXPECT_TRUE(fs::exists(unrelated));
  EXPECT_EQ(read_whole_file(file), "{}");
  ::CloseHandle(open);
}

TEST_F(WindowsFilesTest, DownloadTakesAFreeNumberedUtf8NameNeverReplacingOne) {
  const std::string name = "Relat\xC3\xB3rio \xE6\x9D\x8E.pdf";  // Relatório 李.pdf
  for (NameClaim claim : {NameClaim::RenameNoReplace, NameClaim::CreateExclusive}) {
    const fs::path folder = root_ / (claim == NameClaim::RenameNoReplace ? "a" : "b");
    ASSERT_TRUE(write_file_atomically(folder / path_from_utf8(name), "existing").ok());
    std::vector<fs::path> published;
    for (const char* content : {"one", "two"}) {
      auto download = StagedDownload::create(folder);
      ASSERT_TRUE(download.ok()) << download.error();
      ASSERT_TRUE(write_file_atomically(download->file(), content).ok());
      auto placed = download->publish(name, claim);
      ASSERT_TRUE(placed.ok()) << placed.error();
      published.push_back(*placed);
    }
    EXPECT_EQ(read_whole_file(folder / path_from_utf8(name)), "existing");
    EXPECT_THAT(listed(folder), ::testing::UnorderedElementsAre(L"Relat\u00f3rio \u674e.pdf",
                                                                L"Relat\u00f3rio \u674e (1).pdf",
                                                                L"Relat\u00f3rio \u674e (2).pdf"));
    EXPECT_EQ(read_whole_file(published[1]), "two");
  }
}

}  // namespace
}  // namespace orv::platform
