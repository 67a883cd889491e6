#pragma once

#include <span>

#include "support/result.hpp"

namespace orv::platform {

// Fills `bytes` from the operating system's cryptographically secure random source. Fails
// only when the source itself fails; never falls back to anything weaker.
Status fill_secure_random(std::span<unsigned char> bytes);

}  // namespace orv::platform
