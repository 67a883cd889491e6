#include "platform/secure_random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace orv::platform {

Status fill_secure_random(std::span<unsigned char> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return make_error(std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return Status::success();
}

}  // namespace orv::platform
