// The main window's downloads as the page and the user see them: the "vesk-download" events
// and the notifications.

#include <gmock/gmock.h>

#include "core_fixture.hpp"
#include "core/downloads.hpp"
#include "platform/portable/utf8_path.hpp"

namespace orv::testing {
namespace {

using ::testing::ElementsAre;

constexpr const char* URL = "https://p.example.com/admin/relatorios/exportar?mes=5";

std::string event(const std::string& json) {
  return "window.dispatchEvent(new CustomEvent('vesk-download',{detail:" + json + "}))";
}

class DownloadsTest : public CoreTest {
 protected:
  void SetUp() override {
    given_panel("https://p.example.com/");
    start();
  }
  void requested(const std::string& url, const std::filesystem::path& destination) {
    main().options.handlers.download_requested(platform::DownloadRequest{url, destination});
  }
  void finished(const std::string& url, std::optional<std::filesystem::path> path, bool succeeded) {
    main().options.handlers.download_finished(platform::DownloadOutcome{url, path, succeeded});
  }
  std::vector<std::string> notifications() {
    std::vector<std::string> out;
    for (const auto& sent : notifier.sent) out.push_back(sent.title + " | " + sent.body);
    return out;
  }
};

TEST_F(DownloadsTest, APageSeesTheStartThenTheSavedFileAndTheUserIsTold) {
  requested(URL, "/home/ana/Downloads/relatorio.csv");
  // The final name may differ from the one announced: the file took a free name.
  finished(URL, "/home/ana/Downloads/relatorio (1).csv", true);

  EXPECT_THAT(
      main().scripts,
      ElementsAre(event(R"({"name":null,"state":"started","url":")" + std::string(URL) + R"("})"),
                  event(R"({"name":"relatorio (1).csv","state":"done","url":")" + std::string(URL) +
                        R"("})")));
  EXPECT_THAT(notifications(),
              ElementsAre("Download concluído | relatorio (1).csv está na pasta Downloads."));
}

TEST_F(DownloadsTest, AFailureNamesTheAnnouncedFile) {
  requested(URL, "/home/ana/Downloads/relatorio.csv");
  finished(URL, std::nullopt, false);

  EXPECT_EQ(main().scripts.back(), event(R"({"name":"relatorio.csv","state":"failed","url":")" +
                                         std::string(URL) + R"("})"));
  EXPECT_THAT(notifications(),
              ElementsAre("Download não concluído | Não deu para baixar relatorio.csv."));
}

TEST_F(DownloadsTest, TheNameOfTheFile) {
  struct Case {
    const char* name;
    std::optional<std::filesystem::path> path;
    const char* expected;
  };
  const Case cases[] = {
      {"unicode", platform::path_from_utf8("/d/relatório ✓.pdf"), "relatório ✓.pdf"},
      {"bytes_that_are_not_text", platform::path_from_utf8("/d/a\xFF.txt"), "a\xEF\xBF\xBD.txt"},
      {"no_last_component", std::filesystem::path("/d/"), "arquivo"},
      {"no_path", std::nullopt, "arquivo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notifier.sent.clear();
    finished(URL, c.path, true);
    EXPECT_EQ(main().scripts.back(), event(R"({"name":")" + std::string(c.expected) +
                                           R"(","state":"done","url":")" + URL + R"("})"));
    EXPECT_THAT(notifications(), ElementsAre("Download concluído | " + std::string(c.expected) +
                                             " está na pasta Downloads."));
  }
}

TEST_F(DownloadsTest, DownloadsOfOneAddressShareAnEntryTheLaterStartWins) {
  requested(URL, "/d/primeiro.csv");
  requested(URL, "/d/segundo.csv");
  finished(URL, std::nullopt, false);
  finished(URL, std::nullopt, false);  // its entry went with the first end
  EXPECT_THAT(notifications(),
              ElementsAre("Download não concluído | Não deu para baixar segundo.csv.",
                          "Download não concluído | Não deu para baixar arquivo."));
}

TEST_F(DownloadsTest, TheAddressIsTheUrlsSerialisation) {
  requested("HTTPS://P.Example.COM:443/a b", "/d/x.bin");
  finished("https://p.example.com/a%20b", std::nullopt, true);
  EXPECT_THAT(
      main().scripts,
      ElementsAre(event(R"({"name":null,"state":"started","url":"https://p.example.com/a%20b"})"),
                  event(R"({"name":"x.bin","state":"done","url":"https://p.example.com/a%20b"})")));
}

}  // namespace
}  // namespace orv::testing
