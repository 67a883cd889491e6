/*
 * Appends one JSON object per request to a file and flushes it. Until open succeeds file_ is null
 * and record does nothing, which is how logging stays off when no file was chosen.
 */
#include "request_log.hpp"

#include <libsoup/soup.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>

#include "http_reply.hpp"

namespace orv::panel {

RequestLog::~RequestLog() {
  if (file_ != nullptr) std::fclose(file_);
}

Status RequestLog::open(const std::string& path) {
  // Append mode keeps the lines of earlier runs, so a reader may find older requests first.
  file_ = std::fopen(path.c_str(), "a");
  if (file_ == nullptr) {
    return make_error("não consegui abrir o registro " + path + ": " + std::strerror(errno));
  }
  return Status::success();
}

void RequestLog::record(SoupServerMessage* message) {
  if (file_ == nullptr) return;
  using std::chrono::duration;
  using std::chrono::system_clock;
  nlohmann::json line;
  line["time"] = duration<double>(system_clock::now().time_since_epoch()).count();
  line["method"] = soup_server_message_get_method(message);
  line["path"] = path_with_query(message);
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
  const std::pair<const char*, const char*> logged_headers[] = {
      {"Origin", "origin"}, {"Referer", "referer"}, {"Sec-Fetch-Mode", "sec_fetch_mode"}};
  for (const auto& [header, key] : logged_headers) {
    // An absent header leaves its key out of the line; it is not written as null or empty.
    if (const char* value = soup_message_headers_get_one(headers, header)) line[key] = value;
  }
  // Without indentation the dump is a single line, and line breaks inside values are escaped, so
  // one line is one record. Invalid UTF-8 is replaced where it would otherwise throw.
  const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fputs(text.c_str(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

}  // namespace orv::panel
