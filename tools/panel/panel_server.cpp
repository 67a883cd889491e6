/*
 * Runs the HTTP server from start to stop. start opens the log, listens, learns the real port and
 * publishes it; after that the GLib main loop delivers each request through on_request to
 * dispatch, which logs it and offers it to the harness before the page routes. stop releases
 * waiting polls and then lets go of the server. The caller must run the main loop between the two
 * for requests to be answered.
 */
#include "panel_server.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "http_reply.hpp"

namespace orv::panel {

namespace {

void on_request(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
  static_cast<PanelServer*>(data)->dispatch(message);
}

}  // namespace

// routes_ keeps a reference to templates_, so templates_ must stay declared before it in the
// class: it is then built first and destroyed last.
PanelServer::PanelServer(const PanelOptions& options)
    : options_(options), templates_(options.www_dir), routes_(templates_) {}

PanelServer::~PanelServer() {
  stop();
}

std::string PanelServer::base_url() const {
  const bool ipv6 = options_.host.find(':') != std::string::npos;
  const std::string host = ipv6 ? "[" + options_.host + "]" : options_.host;
  return "http://" + host + ":" + std::to_string(port_) + "/";
}

Status PanelServer::start() {
  if (!options_.log_file.empty()) {
    if (Status opened = log_.open(options_.log_file); !opened) return opened;
  }
  // The trailing space makes libsoup append its own name and version to the Server header.
  server_ = soup_server_new("server-header", "orvvesk-panel ", nullptr);
  // A null path makes this the handler for every address. It stores this as a raw pointer, so the
  // object must not move while the server exists; copying is disabled in the class.
  soup_server_add_handler(server_, nullptr, &on_request, this, nullptr);

  GInetAddress* address = g_inet_address_new_from_string(options_.host.c_str());
  // From here on a failed start leaves server_ set; stop, also run by the destructor, releases it.
  if (address == nullptr) return make_error("endereço de escuta inválido: " + options_.host);
  GSocketAddress* socket_address = g_inet_socket_address_new(address, options_.port);
  g_object_unref(address);
  GError* error = nullptr;
  const gboolean listening =
      soup_server_listen(server_, socket_address, static_cast<SoupServerListenOptions>(0), &error);
  g_object_unref(socket_address);
  if (!listening) {
    std::string why = error != nullptr ? error->message : "erro desconhecido";
    g_clear_error(&error);
    return make_error("não consegui escutar em " + options_.host + ":" +
                      std::to_string(options_.port) + ": " + why);
  }

  GSList* uris = soup_server_get_uris(server_);
  // With port 0 the system picks the port, so it is read back from the listening address and not
  // from the options.
  if (uris != nullptr)
    port_ = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  if (port_ == 0) return make_error("não consegui saber a porta de escuta");

  if (!options_.port_file.empty()) return write_port_file();
  return Status::success();
}

void PanelServer::stop() {
  // Makes a second call harmless, as when main calls stop and the destructor follows.
  if (server_ == nullptr) return;
  if (harness_.release_waiting_polls() > 0) {
    // The answers are written by the main loop, which has already stopped: run it a little
    // longer so pages get an empty answer instead of a broken connection.
    const gint64 until = g_get_monotonic_time() + 200 * G_TIME_SPAN_MILLISECOND;
    // Runs for the full 200 ms. The iteration does not block, and the 5 ms sleep when nothing is
    // ready keeps the wait from spinning the processor.
    while (g_get_monotonic_time() < until) {
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5 * G_TIME_SPAN_MILLISECOND);
    }
  }
  soup_server_disconnect(server_);
  g_object_unref(server_);
  server_ = nullptr;
}

Status PanelServer::write_port_file() const {
  // The temporary file sits beside the target, so rename stays within one file system and can
  // replace the old file in a single step.
  const std::string temporary = options_.port_file + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "w");
  if (file == nullptr) {
    return make_error("não consegui escrever " + temporary + ": " + std::strerror(errno));
  }
  std::fprintf(file, "%u\n", static_cast<unsigned>(port_));
  // Output is buffered, so a full disk may show only when fclose flushes it; the rename is skipped
  // in that case.
  const bool written = std::fclose(file) == 0;
  if (!written || std::rename(temporary.c_str(), options_.port_file.c_str()) != 0) {
    return make_error("não consegui escrever " + options_.port_file + ": " + std::strerror(errno));
  }
  return Status::success();
}

void PanelServer::dispatch(SoupServerMessage* message) {
  // Logged before any answer is prepared, so requests that end in a 404 are recorded too.
  log_.record(message);
  // Pages change while tests run against one server; nothing may be answered from a cache.
  soup_message_headers_replace(soup_server_message_get_response_headers(message), "Cache-Control",
                               "no-store");
  const std::string path = request_path(message);
  // True means the harness has taken the request; passing it on as well would answer it twice.
  if (harness_.handle(message, path)) return;
  routes_.handle(message);
}

}  // namespace orv::panel
