#include "byte_stream.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "http_reply.hpp"

namespace orv::panel {
namespace {

constexpr std::size_t CHUNK = 256 * 1024;
constexpr gint64 MAX_HOLD_US = 30 * G_USEC_PER_SEC;

// The body pattern from any offset: CHUNK bytes starting at pattern()[offset % 251].
const std::array<char, CHUNK + 251>& pattern() {
  static const auto bytes = [] {
    std::array<char, CHUNK + 251> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<char>(ByteStreams::byte_at(i));
    return out;
  }();
  return bytes;
}

std::uint64_t number_param(SoupServerMessage* message, const char* name, std::uint64_t fallback) {
  auto text = query_param(message, name);
  if (!text || text->empty()) return fallback;
  return g_ascii_strtoull(text->c_str(), nullptr, 10);
}

struct Stream {
  SoupServerMessage* message;  // valid while its signal handler is connected
  std::shared_ptr<std::map<std::string, int>> arrivals;
  std::string key;
  std::uint64_t size = 0;
  std::uint64_t limit = 0;  // where the body stops: the size, or the cut
  std::uint64_t sent = 0;
  int together = 0;
  bool released = false;
  gint64 held_since = 0;

  bool should_hold() {
    if (together <= 0 || released || sent < size / 2) return false;
    if ((*arrivals)[key] >= together) released = true;
    if (held_since != 0 && g_get_monotonic_time() - held_since > MAX_HOLD_US) released = true;
    return !released;
  }

  // Queues the next piece of the body, or ends it: completely, or by breaking the connection.
  void push() {
    if (sent >= limit) {
      if (limit < size) {
        // The message may be freed by this: nothing touches it afterwards.
        if (GIOStream* connection = soup_server_message_steal_connection(message)) {
          g_io_stream_close(connection, nullptr, nullptr);
          g_object_unref(connection);
        }
        return;
      }
      soup_message_body_complete(soup_server_message_get_response_body(message));
      return;
    }
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, limit - sent));
    soup_message_body_append(soup_server_message_get_response_body(message), SOUP_MEMORY_STATIC,
                             pattern().data() + sent % 251, length);
    sent += length;
  }
};

using StreamRef = std::shared_ptr<Stream>;

struct HeldStream {
  SoupServerMessage* message;  // a reference of its own
  StreamRef stream;
};

gboolean retry_held(gpointer data) {
  auto* held = static_cast<HeldStream*>(data);
  if (held->stream->should_hold()) return G_SOURCE_CONTINUE;
  held->stream->push();
  soup_server_message_unpause(held->message);
  return G_SOURCE_REMOVE;
}

void on_wrote_chunk(SoupServerMessage* message, gpointer data) {
  // A copy: breaking the connection may free the message and, with it, this handler's data.
  StreamRef stream = *static_cast<StreamRef*>(data);
  if (stream->should_hold()) {
    stream->held_since = g_get_monotonic_time();
    soup_server_message_pause(message);
    g_timeout_add_full(G_PRIORITY_DEFAULT, 20, retry_held,
                       new HeldStream{SOUP_SERVER_MESSAGE(g_object_ref(message)), stream},
                       [](gpointer data) {
                         auto* held = static_cast<HeldStream*>(data);
                         g_object_unref(held->message);
                         delete held;
                       });
    return;
  }
  stream->push();
}

}  // namespace

ByteStreams::ByteStreams() : arrivals_(std::make_shared<std::map<std::string, int>>()) {}
ByteStreams::~ByteStreams() = default;

void ByteStreams::start(SoupServerMessage* message, const std::string& name) const {
  auto stream = std::make_shared<Stream>();
  stream->message = message;
  stream->arrivals = arrivals_;
  stream->key = path_with_query(message);
  stream->size = number_param(message, "size", 0);
  stream->limit = std::min(stream->size, number_param(message, "cut", stream->size));
  stream->together = static_cast<int>(number_param(message, "together", 0));
  ++(*arrivals_)[stream->key];

  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  soup_message_headers_replace(headers, "Content-Type", "application/octet-stream");
  soup_message_headers_replace(headers, "Content-Disposition",
                               ("attachment; filename=\"" + name + "\"").c_str());
  soup_message_headers_set_content_length(headers, static_cast<goffset>(stream->size));
  soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  soup_message_body_set_accumulate(soup_server_message_get_response_body(message), FALSE);

  g_signal_connect_data(
      message, "wrote-chunk", G_CALLBACK(on_wrote_chunk), new StreamRef(stream),
      [](gpointer data, GClosure*) { delete static_cast<StreamRef*>(data); },
      static_cast<GConnectFlags>(0));
  stream->push();
}

}  // namespace orv::panel
