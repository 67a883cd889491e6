// libFuzzer target for the accelerator parser.
//
// Properties checked on every input:
// - parsing never crashes, hangs or trips a sanitizer, whatever the bytes;
// - an accepted text's canonical form parses to the same combination;
// - a refusal always says why.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/portable/accelerator.hpp"

namespace {

void require(bool condition, const char* what) {
  if (!condition) {
    std::fputs(what, stderr);
    std::fputc('\n', stderr);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = orv::platform::parse_accelerator(text);
  if (!parsed) {
    require(!parsed.error().empty(), "refusal without a description");
    return 0;
  }
  require(!parsed->code.empty(), "accepted without a key");
  auto again = orv::platform::parse_accelerator(orv::platform::to_string(*parsed));
  require(again.ok(), "canonical form does not parse");
  require(*again == *parsed, "canonical form names another combination");
  return 0;
}
