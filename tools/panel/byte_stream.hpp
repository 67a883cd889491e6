#pragma once

#include <map>
#include <memory>
#include <string>

typedef struct _SoupServerMessage SoupServerMessage;

namespace orv::panel {

// Large or misbehaving downloads for tests and benchmarks, streamed without holding the file
// in memory: "/__e2e/bytes/<name>?size=N" answers N bytes as an attachment named <name>,
// with a Content-Length. Byte i of the body is i % 251, so a test can rebuild it.
//
//   cut=M       breaks the connection after M bytes (M > 0), though N were announced;
//   together=K  holds the second half of the body until K requests of this exact address
//               have arrived (at most 30 s), so K downloads are surely under way at once.
class ByteStreams {
 public:
  ByteStreams();
  ~ByteStreams();
  ByteStreams(const ByteStreams&) = delete;
  ByteStreams& operator=(const ByteStreams&) = delete;

  // Starts the answer; `name` is a plain file name.
  void start(SoupServerMessage* message, const std::string& name) const;

  static unsigned char byte_at(unsigned long long index) {
    return static_cast<unsigned char>(index % 251);
  }

 private:
  // Requests so far, by path and query.
  std::shared_ptr<std::map<std::string, int>> arrivals_;
};

}  // namespace orv::panel
