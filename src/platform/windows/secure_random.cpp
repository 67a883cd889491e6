/*
 * Fills a caller's buffer from the system's preferred random generator, in as many calls as its
 * size needs.
 */
#include "platform/secure_random.hpp"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <limits>

namespace orv::platform {

Status fill_secure_random(std::span<unsigned char> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // BCryptGenRandom takes a 32-bit count, so a span above 4294967295 bytes goes in several
    // chunks; an empty span succeeds without a call.
    const auto chunk = static_cast<ULONG>(
        std::min<std::size_t>(bytes.size() - filled, std::numeric_limits<ULONG>::max()));
    const NTSTATUS status =
        ::BCryptGenRandom(nullptr, bytes.data() + filled, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
      return make_error("não consegui obter bytes aleatórios do sistema");
    }
    filled += chunk;
  }
  return Status::success();
}

}  // namespace orv::platform
