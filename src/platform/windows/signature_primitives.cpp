/*
 * Checks Ed25519 signatures and computes BLAKE2b-512 digests through libgcrypt. A verification
 * first makes sure the library is initialised, then describes key, signature and message as
 * S-expressions, released when the function returns.
 */
#include "platform/signature_primitives.hpp"

// libgcrypt: Windows' own cryptography (CNG) has neither Ed25519 nor BLAKE2b.
#include <gcrypt.h>

#include <climits>
#include <memory>
#include <type_traits>

namespace orv::platform {
namespace {

struct SexpFree {
  void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
using Sexp = std::unique_ptr<std::remove_pointer_t<gcry_sexp_t>, SexpFree>;

// Null stands for a failed build, so callers test the result before use. Each %b consumes two
// arguments: an int length, then a pointer.
Sexp build(const char* format, auto... arguments) {
  gcry_sexp_t sexp = nullptr;
  if (gcry_sexp_build(&sexp, nullptr, format, arguments...) != 0) return nullptr;
  return Sexp(sexp);
}

}  // namespace

bool signature_primitives_ready() {
  // The static runs this set-up once, even when first calls race, and keeps a failed version check
  // as the answer from then on.
  static const bool ready = [] {
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) return false;
    // Only public keys pass through here: no secure memory needed.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  return ready;
}

Blake2b512Digest blake2b_512(std::span<const std::uint8_t> data) {
  Blake2b512Digest hash{};
  gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, hash.data(), data.data(), data.size());
  return hash;
}

bool ed25519_verify(const std::array<std::uint8_t, 64>& signature,
                    std::span<const std::uint8_t> message,
                    const std::array<std::uint8_t, 32>& public_key) {
  // The length given to %b is an int, hence the upper limit.
  if (!signature_primitives_ready() || message.size() > INT_MAX) return false;
  const auto key = build("(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                         static_cast<int>(public_key.size()), public_key.data());
  // R is bytes 0 to 31 of the signature, S is bytes 32 to 63.
  const auto value =
      build("(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32, signature.data() + 32);
  const auto data = build("(data (flags eddsa) (hash-algo sha512) (value %b))",
                          static_cast<int>(message.size()), message.data());
  if (!key || !value || !data) return false;
  return gcry_pk_verify(value.get(), data.get(), key.get()) == 0;
}

}  // namespace orv::platform
