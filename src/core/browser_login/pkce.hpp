#pragma once

// The values of a proof-key code exchange (S256): random tokens and the challenge of a
// verifier.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"
#include "platform/secure_random.hpp"

namespace orv::browser_login {

// Where random bytes come from; the operating system's secure source unless a test says.
using RandomFill = std::function<Status(std::span<unsigned char>)>;

inline constexpr std::size_t TOKEN_BYTES = 32;
inline constexpr std::size_t TOKEN_LENGTH = 43;

// 32 random bytes in URL-safe base64 without padding: 43 characters.
Result<std::string> random_token(const RandomFill& fill);

// A token from the system's secure source (or `fill`). The process stops with "gerador
// aleatório do sistema" when the source fails: without it no sign-in can be safe, and nothing
// weaker will do.
std::string random_token_or_abort(const RandomFill& fill = platform::fill_secure_random);

// URL-safe base64 (no padding) of the SHA-256 of the verifier's bytes.
std::string challenge(std::string_view verifier);

}  // namespace orv::browser_login
