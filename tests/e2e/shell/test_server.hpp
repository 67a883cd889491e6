#pragma once

// A small HTTP server inside the test process, on 127.0.0.1 with two ports: two origins, "a"
// and "b", serving the same routes. Runs on the default main context, so it answers while a
// test spins the loop.

#include <libsoup/soup.h>

#include <map>
#include <string>
#include <vector>

namespace orv::test {

enum class Origin { A, B };

// A file from tests/e2e/shell/pages/.
std::string read_test_file(const std::string& file);

class TestServer {
 public:
  TestServer();
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string origin(Origin which) const;
  std::string url(Origin which, const std::string& path) const;

  // An HTML page; "{{A}}" and "{{B}}" in it become the two origins.
  void page(const std::string& path, std::string html);
  // A page from tests/e2e/shell/pages/.
  void page_file(const std::string& path, const std::string& file);
  void redirect(const std::string& path, std::string location);
  // Requests for `path` wait, unanswered, until release_held() answers them with a page.
  void hold(const std::string& path);
  void release_held();
  std::size_t held_count() const { return held_.size(); }

  // Every request path received, in order, as "a /path" or "b /path".
  const std::vector<std::string>& requests() const { return requests_; }

 private:
  struct Route {
    int status = 200;
    std::string body;
    std::string location;
    bool hold = false;
  };
  static void handle(SoupServer* server, SoupServerMessage* message, const char* path,
                     GHashTable* query, gpointer self);

  SoupServer* servers_[2] = {nullptr, nullptr};
  int ports_[2] = {0, 0};
  std::map<std::string, Route> routes_;
  std::vector<std::string> requests_;
  std::vector<SoupServerMessage*> held_;
};

}  // namespace orv::test
