// Any bytes as a minisign public key and as a signature: parsed or refused, never a crash. A
// signature that parses is verified against a fixed key and message.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update_formats/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)orv::update_formats::parse_minisign_public_key(text);
  auto signature = orv::update_formats::parse_minisign_signature(text);
  if (signature) {
    orv::update_formats::MinisignPublicKey key;
    key.key_id = signature->key_id;
    (void)orv::update_formats::verify_minisign(key, *signature, {data, size});
  }
  return 0;
}
