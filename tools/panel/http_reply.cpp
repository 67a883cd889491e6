/*
 * Thin helpers over libsoup for reading a request and answering it. The readers copy the path,
 * query, body or a parameter into standard strings, so callers own what they get and free nothing.
 * The repliers here all end in reply(), which sets status and body together. read_text_file
 * returns its failure as a Result, and reply_file turns that into a 404. No state is kept between
 * calls.
 */
#include "http_reply.hpp"

#include <libsoup/soup.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace orv::panel {

namespace {

// The suffix test includes the dot and is case-sensitive: "app.json" skips ".js" and matches
// ".json", while "APP.JS" falls through to the binary default.
const char* content_type_for(std::string_view file_path) {
  struct Kind {
    std::string_view extension;
    const char* content_type;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".svg", "image/svg+xml"},
      {".json", "application/json"},         {".txt", "text/plain; charset=utf-8"},
  };
  for (const Kind& kind : kinds) {
    if (file_path.ends_with(kind.extension)) return kind.content_type;
  }
  return "application/octet-stream";
}

}  // namespace

std::string request_path(SoupServerMessage* message) {
  GUri* uri = soup_server_message_get_uri(message);
  const char* path = g_uri_get_path(uri);
  return (path != nullptr && *path != '\0') ? path : "/";
}

std::string path_with_query(SoupServerMessage* message) {
  std::string text = request_path(message);
  // Tests the pointer, not the length, so an address ending in a bare "?" keeps it in the result.
  if (const char* query = g_uri_get_query(soup_server_message_get_uri(message))) {
    text += '?';
    text += query;
  }
  return text;
}

std::optional<std::string> query_param(SoupServerMessage* message, const char* name) {
  const char* query = g_uri_get_query(soup_server_message_get_uri(message));
  if (query == nullptr) return std::nullopt;
  GHashTable* fields = soup_form_decode(query);
  std::optional<std::string> value;
  // The value belongs to the hash table, so it is copied into the string before the table is
  // released. A parameter that is absent stays nullopt, distinct from one that is present but
  // empty.
  if (auto* found = static_cast<const char*>(g_hash_table_lookup(fields, name))) value = found;
  g_hash_table_unref(fields);
  return value;
}

std::string request_body(SoupServerMessage* message) {
  SoupMessageBody* body = soup_server_message_get_request_body(message);
  GBytes* bytes = soup_message_body_flatten(body);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // An empty body can yield a null pointer, which std::string must not receive. Passing the size
  // keeps zero bytes inside the body.
  std::string text(data != nullptr ? data : "", size);
  g_bytes_unref(bytes);
  return text;
}

void reply(SoupServerMessage* message, unsigned status, const char* content_type,
           std::string_view body) {
  soup_server_message_set_status(message, status, nullptr);
  // SOUP_MEMORY_COPY makes libsoup take its own copy, so body may view a temporary, as it does in
  // reply_json.
  soup_server_message_set_response(message, content_type, SOUP_MEMORY_COPY, body.data(),
                                   body.size());
}

void reply_json(SoupServerMessage* message, unsigned status, const nlohmann::json& value) {
  // The replace handler puts U+FFFD where a string holds invalid UTF-8; the default handler would
  // throw from inside a request callback.
  reply(message, status, "application/json",
        value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void reply_not_found(SoupServerMessage* message) {
  reply(message, SOUP_STATUS_NOT_FOUND, "text/plain; charset=utf-8", "não encontrado\n");
}

Result<std::string> read_text_file(const std::string& file_path) {
  std::ifstream in(file_path, std::ios::binary);
  if (!in) return make_error("não consegui ler " + file_path + ": " + std::strerror(errno));
  std::ostringstream text;
  // Inserting an empty file sets failbit on text, but str() still gives an empty string, so an
  // empty file counts as a success.
  text << in.rdbuf();
  return text.str();
}

void reply_file(SoupServerMessage* message, const std::string& file_path) {
  auto text = read_text_file(file_path);
  if (!text) {
    reply_not_found(message);
    return;
  }
  reply(message, SOUP_STATUS_OK, content_type_for(file_path), *text);
}

// Works in one pass, so the ampersands it adds are not escaped again: "a<b" becomes "a&lt;b".
// Calling it on text already escaped would turn that into "a&amp;lt;b", so escape once, at the
// point of output.
std::string html_escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace orv::panel
