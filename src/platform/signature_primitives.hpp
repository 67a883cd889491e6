#pragma once

// The two primitives minisign signatures rest on, from the platform's cryptography library.

#include <array>
#include <cstdint>
#include <span>

namespace orv::platform {

using Blake2b512Digest = std::array<std::uint8_t, 64>;

// Whether the library started; nothing below may be used when it did not.
bool signature_primitives_ready();

Blake2b512Digest blake2b_512(std::span<const std::uint8_t> data);

// Whether `signature` is a valid Ed25519 signature of `message` by `public_key`.
bool ed25519_verify(const std::array<std::uint8_t, 64>& signature,
                    std::span<const std::uint8_t> message,
                    const std::array<std::uint8_t, 32>& public_key);

}  // namespace orv::platform
