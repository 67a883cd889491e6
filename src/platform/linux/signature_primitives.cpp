#include "platform/signature_primitives.hpp"

#include <sodium.h>

namespace orv::platform {

bool signature_primitives_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

Blake2b512Digest blake2b_512(std::span<const std::uint8_t> data) {
  Blake2b512Digest hash{};
  static_assert(std::tuple_size_v<Blake2b512Digest> == crypto_generichash_BYTES_MAX);
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, hash.size());
  crypto_generichash_update(&state, data.data(), data.size());
  crypto_generichash_final(&state, hash.data(), hash.size());
  return hash;
}

bool ed25519_verify(const std::array<std::uint8_t, 64>& signature,
                    std::span<const std::uint8_t> message,
                    const std::array<std::uint8_t, 32>& public_key) {
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                     public_key.data()) == 0;
}

}  // namespace orv::platform
