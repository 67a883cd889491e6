// Any bytes as an update manifest: parsed or refused with a text, never a crash. Versions
// that parse are compared with the running one, as the updater does.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update_formats/semver.hpp"
#include "update_formats/update_manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto release = orv::update_formats::parse_update_manifest(text, "linux-x86_64");
  if (release) {
    auto offered = orv::update_formats::parse_semver(release->version);
    auto running = orv::update_formats::parse_semver("0.3.5");
    if (!offered || !running) __builtin_trap();  // a release always carries a valid version
    (void)orv::update_formats::compare_semver(*offered, *running);
  }
  (void)orv::update_formats::is_rfc3339_date_time(text);
  return 0;
}
