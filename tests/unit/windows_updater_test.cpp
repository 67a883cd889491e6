// The updater's HTTP side over the real WinHTTP (under wine in CI) against a loopback server
// of the test's own: plain http is allowed there only, so redirects to it are refused, and
// these cases need no TLS: the redirect rule (relative places resolved, nothing but https
// followed), status codes passed through, decompression, the size cap, and cancelling a
// transfer that hangs.

#include <gmock/gmock.h>
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/winhttp_updater.hpp"

namespace orv::platform::windows_backend {
namespace {

using namespace std::chrono_literals;

constexpr unsigned char GZIP_MANIFEST[] = {
    0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0xab, 0x56, 0x2a, 0x4b, 0x2d,
    0x2a, 0xce, 0xcc, 0xcf, 0x53, 0xb2, 0x52, 0x4a, 0xce, 0xcf, 0x2d, 0x28, 0x4a, 0x2d, 0x2e,
    0x4e, 0x4d, 0x51, 0xaa, 0x05, 0x00, 0xa3, 0x30, 0x20, 0x77, 0x18, 0x00, 0x00, 0x00};

std::string answer(const std::string& status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

// A one-connection-at-a-time HTTP server on 127.0.0.1 answering each path with canned bytes.
// "/hang" is never answered.
class LoopbackServer {
 public:
  LoopbackServer() {
    WSADATA wsa;
    ::WSAStartup(MAKEWORD(2, 2), &wsa);
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    int size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    const std::string base = url("");
    routes_ = {
        {"/manifest", answer("200 OK", "", "{\"version\":\"plain\"}")},
        {"/none", answer("204 No Content", "", "")},
        {"/missing", answer("404 Not Found", "", "nada")},
        {"/big", answer("200 OK", "", std::string(update_formats::MAX_MANIFEST_BYTES + 1, 'x'))},
        {"/to-http", answer("302 Found", "Location: " + base + "/manifest\r\n", "")},
        {"/to-relative", answer("301 Moved Permanently", "Location: manifest?x=1\r\n", "")},
        {"/to-nowhere", answer("302 Found", "", "sem destino")},
        // Nothing listens on port 1: following it fails to connect, not as a refusal.
        {"/to-https", answer("307 Temporary Redirect", "Location: https://127.0.0.1:1/x\r\n", "")},
    };
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    ::closesocket(listener_);
    thread_.join();
    for (SOCKET held : held_) ::closesocket(held);
    ::WSACleanup();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int requests() const { return requests_; }
  bool asked_for_gzip() const { return asked_for_gzip_; }

 private:
  void serve() {
    for (;;) {
      SOCKET client = ::accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const int got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<size_t>(got));
      }
      ++requests_;
      const size_t path_start = request.find(' ') + 1;
      std::string path = request.substr(path_start, request.find(' ', path_start) - path_start);
      path = path.substr(0, path.find('?'));
      if (path == "/gzip") {
        // Compressed only for a client that said it reads gzip, as servers do.
        std::string lower = request;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const size_t header = lower.find("\r\naccept-encoding:");
        asked_for_gzip_ = header != std::string::npos &&
                          lower.substr(header, lower.find("\r\n", header + 2) - header)
                                  .find("gzip") != std::string::npos;
      }
      if (path == "/hang") {
        held_.push_back(client);
        continue;
      }
      auto route = routes_.find(path);
      std::string reply =
          route != routes_.end() ? route->second : answer("500 Internal Server Error", "", "");
      if (path == "/gzip") {
        reply = asked_for_gzip_
                    ? answer("200 OK", "Content-Encoding: gzip\r\n",
                             std::string(std::begin(GZIP_MANIFEST), std::end(GZIP_MANIFEST)))
                    : answer("200 OK", "", "{\"version\":\"compressed\"}");
      }
      size_t sent = 0;
      while (sent < reply.size()) {
        const int put = ::send(client, reply.data() + sent, static_cast<int>(reply.size() - sent), 0);
        if (put <= 0) break;
        sent += static_cast<size_t>(put);
      }
      ::shutdown(client, SD_SEND);
      ::closesocket(client);
    }
  }

  SOCKET listener_ = INVALID_SOCKET;
  unsigned short port_ = 0;
  std::map<std::string, std::string> routes_;
  std::vector<SOCKET> held_;
  std::atomic<int> requests_{0};
  std::atomic<bool> asked_for_gzip_{false};
  std::thread thread_;
};

WinHttpUpdater updater_for(const std::string& endpoint) {
  UpdaterSettings settings;
  settings.endpoint = endpoint;
  // The product's key: no answer here is signed, the key only has to read.
  settings.public_key =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMkEyMTYwMEIwMEU0MjE2OQpSV1JwSWVRQUMyQWhL"
      "aFBtMUlCRFppN1FDNlpPWUM5WnB0dTg0Mkt4bmJzSjN5RTBwbnViNVhwQQo=";
  settings.current_version = "0.3.5";
  settings.target = "windows";
  settings.arch = "x86_64";
  return WinHttpUpdater(settings, nullptr);
}

std::string text_of(const HttpAnswer& answer) {
  return std::string(answer.body.begin(), answer.body.end());
}

TEST(RedirectTargetTest, PlacesAreResolvedAgainstTheAddressTheyCameFrom) {
  const std::pair<const char*, const char*> cases[] = {
      {"manifest?x=1", "https://example.com/a/manifest?x=1"},
      {"/root", "https://example.com/root"},
      {"//other.example/y", "https://other.example/y"},
      {"http://example.com/plain", "http://example.com/plain"},
      {"HTTPS://EXAMPLE.com:443/z", "https://example.com/z"},
  };
  for (const auto& [location, expected] : cases) {
    EXPECT_EQ(redirect_target("https://example.com/a/b", location), expected) << location;
  }
  EXPECT_FALSE(redirect_target("https://example.com/a/b", "http://[bad").has_value());
}

TEST(WinHttpUpdaterTest, AnswersAndStatusesPassThrough) {
  LoopbackServer server;
  auto updater = updater_for(server.url("/manifest"));
  auto plain = updater.get(server.url("/manifest"), UpdateTransfer::Manifest);
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_EQ(plain->status, 200u);
  EXPECT_EQ(text_of(*plain), "{\"version\":\"plain\"}");

  auto missing = updater.get(server.url("/missing"), UpdateTransfer::Installer);
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_EQ(missing->status, 404u);

  auto nowhere = updater.get(server.url("/to-nowhere"), UpdateTransfer::Manifest);
  ASSERT_TRUE(nowhere.ok()) << nowhere.error();
  EXPECT_EQ(nowhere->status, 302u);
  EXPECT_EQ(text_of(*nowhere), "sem destino");
}

TEST(WinHttpUpdaterTest, CompressedAnswersArriveDecompressed) {
  LoopbackServer server;
  auto updater = updater_for(server.url("/manifest"));
  auto answer = updater.get(server.url("/gzip"), UpdateTransfer::Manifest);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(text_of(*answer), "{\"version\":\"compressed\"}");
  if (!server.asked_for_gzip()) {
    // Wine's WinHTTP ignores WINHTTP_OPTION_DECOMPRESSION: the answer came uncompressed.
    GTEST_SKIP() << "WinHTTP did not ask for compressed answers; decompression unproven here";
  }
}

TEST(WinHttpUpdaterTest, RedirectsAreFollowedOnlyToHttps) {
  LoopbackServer server;
  auto updater = updater_for(server.url("/manifest"));
  auto to_http = updater.get(server.url("/to-http"), UpdateTransfer::Manifest);
  ASSERT_FALSE(to_http.ok());
  EXPECT_EQ(to_http.error(),
            "servidor de atualização: redirecionamento recusado para " + server.url("/manifest"));

  auto relative = updater.get(server.url("/to-relative"), UpdateTransfer::Installer);
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error(), "download da atualização: redirecionamento recusado para " +
                                  server.url("/manifest?x=1"));

  // Followed: the https place is asked for (and nothing answers there).
  auto to_https = updater.get(server.url("/to-https"), UpdateTransfer::Manifest);
  ASSERT_FALSE(to_https.ok());
  EXPECT_THAT(to_https.error(), testing::StartsWith("servidor de atualização: "));
  EXPECT_THAT(to_https.error(), testing::Not(testing::HasSubstr("redirecionamento")));
}

TEST(WinHttpUpdaterTest, AddressesWithoutHttpsAreRefusedBeforeAnyRequest) {
  LoopbackServer server;
  auto updater = updater_for(server.url("/manifest"));
  auto refused = updater.get("http://example.com/manifest", UpdateTransfer::Manifest);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "endereço de atualização sem https: http://example.com/manifest");
  EXPECT_EQ(server.requests(), 0);
}

TEST(WinHttpUpdaterTest, ManifestAboveTheCapIsRefused) {
  LoopbackServer server;
  auto updater = updater_for(server.url("/manifest"));
  auto big = updater.get(server.url("/big"), UpdateTransfer::Manifest);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error(), "resposta do servidor de atualização grande demais");
}

TEST(WinHttpUpdaterTest, NoContentMeansNoUpdate) {
  LoopbackServer server;
  auto updater = updater_for(server.url("/none"));
  auto found = updater.check();
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_FALSE(found->has_value());
}

TEST(WinHttpUpdaterTest, CancelEndsATransferThatHangsAndEveryLaterOne) {
  LoopbackServer server;
  auto updater = updater_for(server.url("/hang"));
  const auto started = std::chrono::steady_clock::now();
  std::thread canceller([&] {
    while (server.requests() == 0 && std::chrono::steady_clock::now() - started < 10s) {
      std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(100ms);
    updater.cancel();
  });
  auto hung = updater.get(server.url("/hang"), UpdateTransfer::Manifest);
  canceller.join();
  ASSERT_FALSE(hung.ok());
  EXPECT_EQ(hung.error(), "atualização cancelada");
  // Well before the 15-second step limit would have ended it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

  const int asked = server.requests();
  auto later = updater.check();
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error(), "atualização cancelada");
  EXPECT_EQ(server.requests(), asked);
}

}  // namespace
}  // namespace orv::platform::windows_backend
