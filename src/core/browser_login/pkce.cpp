/*
 * Makes random tokens and derives the challenge sent ahead of a verifier. A token is 32 bytes, or
 * 256 bits; at 6 bits a character that takes 43 characters.
 */
#include "core/browser_login/pkce.hpp"

#include <array>
#include <cstdlib>
#include <iostream>

#include "update_formats/base64url.hpp"
#include "platform/sha256.hpp"

namespace orv::browser_login {

Result<std::string> random_token(const RandomFill& fill) {
  std::array<unsigned char, TOKEN_BYTES> bytes{};
  // Leaves before encoding, so the zeroed array can never become a token.
  if (Status filled = fill(bytes); !filled) return Error{filled.error()};
  return update_formats::base64url_encode(bytes);
}

std::string random_token_or_abort(const RandomFill& fill) {
  auto token = random_token(fill);
  if (!token) {
    std::cerr << "gerador aleatório do sistema: " << token.error() << std::endl;
    std::abort();
  }
  return std::move(token).value();
}

std::string challenge(std::string_view verifier) {
  // The hash covers the verifier's 43 characters, not the 32 bytes they encode.
  return update_formats::base64url_encode(platform::sha256(verifier));
}

}  // namespace orv::browser_login
