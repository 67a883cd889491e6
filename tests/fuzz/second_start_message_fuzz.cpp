// libFuzzer target for what a later start sends the running instance.
//
// Properties checked on every input:
// - parsing never crashes, hangs or trips a sanitizer, whatever the bytes;
// - an accepted message has at least one argument and no more than the bound, and encoding
//   it again gives a message that parses to the same arguments and directory.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/portable/second_start_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto start = orv::platform::parse_second_start(body);
  if (!start) return 0;
  if (start->args.empty() || start->args.size() > orv::platform::MAX_SECOND_START_ARGS) {
    std::abort();
  }
  const std::string framed = orv::platform::encode_second_start(*start);
  auto again = orv::platform::parse_second_start(
      std::string_view(framed).substr(orv::platform::MESSAGE_LENGTH_BYTES));
  if (!again || *again != *start) {
    std::fputs("message does not survive encoding again\n", stderr);
    std::abort();
  }
  return 0;
}
