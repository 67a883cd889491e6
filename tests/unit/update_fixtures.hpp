#pragma once

// The updater's test keys, signatures and payload under tests/fixtures/updates, for the unit
// tests that read them.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace orv::platform {

inline std::string update_fixture(const std::string& name) {
  std::ifstream in(std::string(ORV_FIXTURES_DIR) + "/updates/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Standard base64 with padding: how manifests carry signatures and configurations carry keys.
inline std::string base64(const std::string& text) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < text.size(); i += 3) {
    unsigned n = static_cast<unsigned char>(text[i]) << 16;
    if (i + 1 < text.size()) n |= static_cast<unsigned char>(text[i + 1]) << 8;
    if (i + 2 < text.size()) n |= static_cast<unsigned char>(text[i + 2]);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += i + 1 < text.size() ? alphabet[(n >> 6) & 63] : '=';
    out += i + 2 < text.size() ? alphabet[n & 63] : '=';
  }
  return out;
}

}  // namespace orv::platform
