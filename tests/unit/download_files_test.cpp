// Names of downloaded files and how a finished download takes one without touching the
// user's files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "platform/portable/download_names.hpp"
#include "platform/portable/staged_download.hpp"

namespace orv::platform {
namespace {

namespace fs = std::filesystem;

struct NameCase {
  const char* name;
  std::string suggested;
  std::string expected;
};

class SafeNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeNameTest, MakesTheSuggestionFitForTheDownloadsFolder) {
  const std::string safe = safe_download_name(GetParam().suggested);
  EXPECT_EQ(safe, GetParam().expected);
  EXPECT_LE(safe.size(), MAX_DOWNLOAD_NAME_BYTES);
}

const std::string E_ACUTE = "\xC3\xA9";  // é, two bytes

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SafeNameTest,
    ::testing::Values(
        NameCase{"plain", "relatorio.csv", "relatorio.csv"},
        NameCase{"no_extension", "LEIAME", "LEIAME"},
        NameCase{"several_dots", "vendas.2024.05.csv", "vendas.2024.05.csv"},
        NameCase{"unicode", "relatório ✓ €.pdf", "relatório ✓ €.pdf"},
        NameCase{"dot_file", ".bashrc", "bashrc"}, NameCase{"dots_only", "..", "arquivo"},
        NameCase{"empty", "", "arquivo"},
        NameCase{"blanks_around", "  .  nota fiscal.pdf  ", "nota fiscal.pdf"},
        NameCase{"path_climbing", "../../etc/passwd", "_.._etc_passwd"},
        NameCase{"backslash", "C:\\Users\\ana\\a.txt", "C:_Users_ana_a.txt"},
        NameCase{"control_characters", std::string("a\nb\tc\x7f") + "\xC2\x85" + "d.txt",
                 "a_b_c__d.txt"},
        NameCase{"nul_byte", std::string("a\0b.txt", 7), "a_b.txt"},
        NameCase{"malformed_utf8", "r\xFFx.csv", "r\xEF\xBF\xBDx.csv"},
        NameCase{"at_the_limit", repeat("a", 236) + ".csv", repeat("a", 236) + ".csv"},
        NameCase{"over_the_limit_keeps_extension", repeat("a", 300) + ".csv",
                 repeat("a", 236) + ".csv"},
        NameCase{"cut_between_characters", "x" + repeat(E_ACUTE, 150) + ".pdf",
                 "x" + repeat(E_ACUTE, 117) + ".pdf"},
        NameCase{"long_extension_is_cut_too", "a." + repeat("b", 300), "a." + repeat("b", 238)},
        NameCase{"no_extension_cut_on_a_character", "x" + repeat(E_ACUTE, 130),
                 "x" + repeat(E_ACUTE, 119)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NumberedNameTest, PutsTheNumberBeforeTheExtension) {
  struct Case {
    const char* name;
    unsigned n;
    const char* expected;
  };
  const Case cases[] = {
      {"relatorio.csv", 0, "relatorio.csv"},
      {"relatorio.csv", 1, "relatorio (1).csv"},
      {"LEIAME", 2, "LEIAME (2)"},
      {"backup.tar.gz", 1, "backup.tar (1).gz"},
      {"nome.", 3, "nome. (3)"},
      {".config", 1, ".config (1)"},
      {"relatório ✓.pdf", 12, "relatório ✓ (12).pdf"},
  };
  for (const Case& c : cases) EXPECT_EQ(numbered_name(c.name, c.n), c.expected) << c.name;
}

// A Downloads folder of its own for each test.
class StagedDownloadTest : public ::testing::TestWithParam<NameClaim> {
 protected:
  StagedDownloadTest()
      : root_(fs::temp_directory_path() / ("orv-staged-" + std::to_string(::getpid()) + "-" +
                                           std::to_string(reinterpret_cast<std::uintptr_t>(this)))),
        folder_(root_ / "Downloads") {
    fs::remove_all(root_);
    fs::create_directories(folder_);
  }
  ~StagedDownloadTest() override { fs::remove_all(root_); }

  static void write(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  // A download the engine has written completely.
  StagedDownload written(const std::string& content) {
    auto staged = StagedDownload::create(folder_);
    EXPECT_TRUE(staged.ok()) << (staged ? "" : staged.error());
    write(staged->file(), content);
    return std::move(staged).value();
  }

  fs::path root_;
  fs::path folder_;
};

TEST_P(StagedDownloadTest, TakesTheNameWhenItIsFree) {
  auto placed = written("novo").publish("relatorio.csv", GetParam());
  ASSERT_TRUE(placed.ok()) << placed.error();
  EXPECT_EQ(*placed, folder_ / "relatorio.csv");
  EXPECT_EQ(read(*placed), "novo");
  EXPECT_EQ(entries(), std::set<std::string>{"relatorio.csv"});
}

TEST_P(StagedDownloadTest, NeverTouchesATakenNameAndTakesTheFirstFreeNumber) {
  std::set<std::string> taken = {"relatorio.csv"};
  write(folder_ / "relatorio.csv", "do usuário");
  for (int n = 1; n <= 50; ++n) {
    const std::string name = "relatorio (" + std::to_string(n) + ").csv";
    write(folder_ / name, "antigo " + std::to_string(n));
    taken.insert(name);
  }
  // A dangling link is taken too, and is not followed. Where the system gives a test no
  // symbolic links (Windows without developer mode), a plain file takes the name instead.
  std::error_code no_links;
  fs::create_symlink(root_ / "alvo-inexistente", folder_ / "relatorio (51).csv", no_links);
  if (no_links) write(folder_ / "relatorio (51).csv", "antigo 51");
  taken.insert("relatorio (51).csv");

  auto placed = written("novo").publish("relatorio.csv", GetParam());
  ASSERT_TRUE(placed.ok()) << placed.error();
  EXPECT_EQ(*placed, folder_ / "relatorio (52).csv");
  EXPECT_EQ(read(*placed), "novo");
  EXPECT_EQ(read(folder_ / "relatorio.csv"), "do usuário");
  EXPECT_EQ(read(folder_ / "relatorio (50).csv"), "antigo 50");
  EXPECT_FALSE(fs::exists(root_ / "alvo-inexistente"));
  taken.insert("relatorio (52).csv");
  EXPECT_EQ(entries(), taken);
}

TEST_P(StagedDownloadTest, DownloadsFinishingTogetherGetDifferentNames) {
  constexpr int COUNT = 8;
  std::vector<StagedDownload> downloads;
  for (int i = 0; i < COUNT; ++i) downloads.push_back(written("conteúdo " + std::to_string(i)));
  std::vector<std::optional<fs::path>> placed(COUNT);
  std::vector<std::thread> threads;
  for (int i = 0; i < COUNT; ++i) {
    threads.emplace_back([&, i] {
      auto result = downloads[i].publish("mesmo.bin", GetParam());
      if (result) placed[i] = *result;
    });
  }
  for (auto& thread : threads) thread.join();

  std::set<fs::path> distinct;
  for (int i = 0; i < COUNT; ++i) {
    ASSERT_TRUE(placed[i]) << i;
    EXPECT_EQ(read(*placed[i]), "conteúdo " + std::to_string(i));
    distinct.insert(*placed[i]);
  }
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(COUNT));
  downloads.clear();
  EXPECT_EQ(entries().size(), static_cast<std::size_t>(COUNT));  // no private folder left
}

TEST_P(StagedDownloadTest, AFailedDownloadLeavesNothingAndTouchesNothing) {
  write(folder_ / "relatorio.csv", "do usuário");
  {
    auto dropped = written("metade");              // failed: never published
    auto empty = StagedDownload::create(folder_);  // the engine wrote nothing
    ASSERT_TRUE(empty.ok());
    EXPECT_FALSE(empty->publish("relatorio.csv", GetParam()).ok());
  }
  EXPECT_EQ(entries(), std::set<std::string>{"relatorio.csv"});
  EXPECT_EQ(read(folder_ / "relatorio.csv"), "do usuário");
}

INSTANTIATE_TEST_SUITE_P(Claims, StagedDownloadTest,
                         ::testing::Values(NameClaim::RenameNoReplace, NameClaim::CreateExclusive),
                         [](const auto& info) {
                           return info.param == NameClaim::RenameNoReplace ? "rename_no_replace"
                                                                           : "create_exclusive";
                         });

TEST(StagedDownloadFolderTest, CreatesAMissingDownloadsFolder) {
  const fs::path root =
      fs::temp_directory_path() / ("orv-staged-new-" + std::to_string(::getpid()));
  fs::remove_all(root);
  {
    auto staged = StagedDownload::create(root / "Downloads");
    ASSERT_TRUE(staged.ok()) << staged.error();
    std::ofstream(staged->file()) << "x";
    auto placed = staged->publish("a.txt");
    ASSERT_TRUE(placed.ok()) << placed.error();
    EXPECT_EQ(*placed, root / "Downloads" / "a.txt");
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace orv::platform
