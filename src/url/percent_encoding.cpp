#include "url/percent_encoding.hpp"

#include <array>
#include <cstdint>

namespace orv::url {
namespace {

constexpr size_t SET_COUNT = 8;

constexpr bool contains(std::string_view chars, char c) {
  return chars.find(c) != chars.npos;
}

// The ASCII members of each set, one bit per set.
constexpr std::array<uint8_t, 128> build_table() {
  std::array<uint8_t, 128> table{};
  for (size_t i = 0; i < 128; ++i) {
    const char c = static_cast<char>(i);
    const bool c0 = i < 0x20 || i == 0x7F;
    const bool fragment = c0 || contains(" \"<>`", c);
    const bool query = c0 || contains(" \"#<>", c);
    const bool special_query = query || c == '\'';
    const bool path = query || contains("?^`{}", c);
    const bool userinfo = path || contains("/:;=@[\\]|", c);
    const bool component = userinfo || contains("$%&+,", c);
    const bool form = component || contains("!'()~", c);
    const bool members[SET_COUNT] = {c0,   fragment, query,     special_query,
                                     path, userinfo, component, form};
    for (size_t set = 0; set < SET_COUNT; ++set) {
      if (members[set]) table[i] |= static_cast<uint8_t>(1u << set);
    }
  }
  return table;
}

constexpr std::array<uint8_t, 128> TABLE = build_table();
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool in_percent_encode_set(unsigned char byte, PercentEncodeSet set) {
  if (byte >= 0x80) return true;
  return (TABLE[byte] >> static_cast<unsigned>(set)) & 1u;
}

void append_percent_encoded(std::string& out, std::string_view text, PercentEncodeSet set,
                            bool space_as_plus) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (space_as_plus && c == ' ') {
      out.push_back('+');
    } else if (in_percent_encode_set(byte, set)) {
      out.push_back('%');
      out.push_back(HEX_DIGITS[byte >> 4]);
      out.push_back(HEX_DIGITS[byte & 0xF]);
    } else {
      out.push_back(c);
    }
  }
}

std::string percent_encode(std::string_view text, PercentEncodeSet set, bool space_as_plus) {
  std::string out;
  out.reserve(text.size());
  append_percent_encoded(out, text, set, space_as_plus);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace orv::url
