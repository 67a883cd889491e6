#pragma once

#include <cstdio>
#include <string>

#include "support/result.hpp"

typedef struct _SoupServerMessage SoupServerMessage;

namespace orv::panel {

// One JSON line per request: time (seconds since the epoch), method, path with query, and the
// Origin, Referer and Sec-Fetch-Mode headers when present. Each line is flushed at once so a
// test reading the file sees every request that was answered.
class RequestLog {
 public:
  RequestLog() = default;
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  Status open(const std::string& path);
  void record(SoupServerMessage* message);

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace orv::panel
