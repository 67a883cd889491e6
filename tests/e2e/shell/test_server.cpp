/*
 * Serves canned pages from one route table on two loopback ports, which a browser treats as two
 * origins. page(), redirect() and hold() fill the table, and handle() looks up the requests of
 * both servers in it after logging them with the letter of their origin. A held request is paused
 * and kept in `held_` until release_held() answers it. The destructor does that too, before it
 * disconnects the servers.
 */
#include "test_server.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orv::test {
namespace {

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    // Continues behind the inserted text, so a replacement that contains `from` is not replaced
    // again. `from` must not be empty, or the search would never end.
    at += to.size();
  }
}

}  // namespace

std::string read_test_file(const std::string& file) {
  std::ifstream in(std::string(ORV_SHELL_TEST_PAGES) + "/" + file, std::ios::binary);
  if (!in) throw std::runtime_error("missing test file " + file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TestServer::TestServer() {
  for (int i = 0; i < 2; ++i) {
    servers_[i] = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(servers_[i], nullptr, &TestServer::handle, this, nullptr);
    GError* error = nullptr;
    // Port 0 lets the system pick a free port, so test processes running side by side do not
    // collide.
    if (!soup_server_listen_local(servers_[i], 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      std::string message = error->message;
      g_error_free(error);
      throw std::runtime_error("test server: " + message);
    }
    // The port chosen is known only now. The list and the URIs in it belong to the caller, hence
    // the full free.
    GSList* uris = soup_server_get_uris(servers_[i]);
    ports_[i] = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
}

TestServer::~TestServer() {
  release_held();
  for (SoupServer* server : servers_) {
    if (server == nullptr) continue;
    soup_server_disconnect(server);
    g_object_unref(server);
  }
}

std::string TestServer::origin(Origin which) const {
  return "http://127.0.0.1:" + std::to_string(ports_[which == Origin::A ? 0 : 1]);
}

std::string TestServer::url(Origin which, const std::string& path) const {
  return origin(which) + path;
}

void TestServer::page(const std::string& path, std::string html) {
  // The markers are filled in at registration, which works because the constructor has already
  // fixed both ports.
  replace_all(html, "{{A}}", origin(Origin::A));
  replace_all(html, "{{B}}", origin(Origin::B));
  // Replaces any earlier route for the path, a held one included. Requests already paused stay in
  // `held_`.
  routes_[path] = Route{200, std::move(html), {}};
}

void TestServer::page_file(const std::string& path, const std::string& file) {
  page(path, read_test_file(file));
}

void TestServer::redirect(const std::string& path, std::string location) {
  replace_all(location, "{{A}}", origin(Origin::A));
  replace_all(location, "{{B}}", origin(Origin::B));
  routes_[path] = Route{302, {}, std::move(location)};
}

void TestServer::hold(const std::string& path) {
  routes_[path] = Route{200, "<!doctype html><title>held</title>", {}, true};
}

void TestServer::release_held() {
  static const char BODY[] = "<!doctype html><title>released</title>";
  for (SoupServerMessage* message : held_) {
    soup_server_message_set_status(message, 200, nullptr);
    // The array outlives the response, so no copy is made. The size leaves out the terminating
    // zero.
    soup_server_message_set_response(message, "text/html", SOUP_MEMORY_STATIC, BODY,
                                     sizeof BODY - 1);
    soup_server_message_unpause(message);
    g_object_unref(message);
  }
  held_.clear();
}

void TestServer::handle(SoupServer* server, SoupServerMessage* message, const char* path,
                        GHashTable*, gpointer data) {
  auto* self = static_cast<TestServer*>(data);
  // Logged before the lookup, so requests that end in a 404 are listed as well.
  self->requests_.push_back((server == self->servers_[0] ? "a " : "b ") + std::string(path));
  auto it = self->routes_.find(path);
  if (it == self->routes_.end()) {
    soup_server_message_set_status(message, 404, nullptr);
    return;
  }
  const Route& route = it->second;
  if (route.hold) {
    // Without the pause the server would send a response as soon as this handler returns. The
    // extra reference keeps the message alive until release_held() drops it.
    soup_server_message_pause(message);
    self->held_.push_back(static_cast<SoupServerMessage*>(g_object_ref(message)));
    return;
  }
  if (route.status == 302) {
    soup_server_message_set_redirect(message, 302, route.location.c_str());
    return;
  }
  soup_server_message_set_status(message, route.status, nullptr);
  // The body is copied because a test may replace the route while the response is still being
  // sent.
  soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_COPY,
                                   route.body.data(), route.body.size());
}

}  // namespace orv::test
