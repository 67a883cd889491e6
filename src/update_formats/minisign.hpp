#pragma once

// minisign signatures: the public key, the detached signature, and verification with
// Ed25519 (over the BLAKE2b-512 hash of the data for the prehashed form).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace orv::update_formats {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the data
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};  // covers signature + trusted comment
};

// A public key as a minisign key file ("untrusted comment: …" and the key line), as that
// file's text in base64, or as the bare key line.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// A signature as a minisign signature file (four lines), or as that file's text in base64.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Checks `data` against the signature with the key: the key ids must match, the signature
// must cover the data and the global signature must cover the trusted comment.
Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                       std::span<const std::uint8_t> data);

}  // namespace orv::update_formats
