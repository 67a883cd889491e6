#include "platform/sha256.hpp"

#include <windows.h>

#include <bcrypt.h>

#include <cstdlib>
#include <limits>

namespace orv::platform {
namespace {

BCRYPT_ALG_HANDLE sha256_algorithm() {
  static const BCRYPT_ALG_HANDLE algorithm = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(
            ::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      return BCRYPT_ALG_HANDLE{nullptr};
    return handle;
  }();
  return algorithm;
}

}  // namespace

Sha256Digest sha256(std::string_view data) {
  Sha256Digest digest{};
  BCRYPT_ALG_HANDLE algorithm = sha256_algorithm();
  // Hashing with the system's own provider cannot fail short of a broken system; a digest
  // of zeros would silently match nothing, so stop rather than answer one.
  if (algorithm == nullptr || data.size() > std::numeric_limits<ULONG>::max()) std::abort();
  auto* input = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
  if (!BCRYPT_SUCCESS(::BCryptHash(algorithm, nullptr, 0, input, static_cast<ULONG>(data.size()),
                                   digest.data(), static_cast<ULONG>(digest.size())))) {
    std::abort();
  }
  return digest;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference = difference | static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

}  // namespace orv::platform
