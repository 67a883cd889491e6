#include "core/text.hpp"

#include <array>
#include <cstdint>

namespace orv {
namespace {

bool is_white_space(char32_t c) {
  static constexpr std::array<char32_t, 25> WHITE_SPACE = {
      0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
      0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
      0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t w : WHITE_SPACE)
    if (w == c) return true;
  return false;
}

// Decodes the code point that starts at `i`; answers its length, or 0 when malformed.
size_t decode_at(std::string_view s, size_t i, char32_t& out) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t b0 = byte(i);
  size_t len = b0 < 0x80           ? 1
               : (b0 >> 5) == 0x6  ? 2
               : (b0 >> 4) == 0xE  ? 3
               : (b0 >> 3) == 0x1E ? 4
                                   : 0;
  if (len == 0 || i + len > s.size()) return 0;
  char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  out = c;
  return len;
}

// Start of the code point that ends just before `end`, or npos when malformed.
size_t start_before(std::string_view s, size_t end) {
  size_t i = end;
  do {
    if (i == 0) return std::string_view::npos;
    --i;
  } while ((static_cast<uint8_t>(s[i]) & 0xC0) == 0x80 && end - i < 4);
  return i;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    char32_t c;
    size_t len = decode_at(text, begin, c);
    if (len == 0 || !is_white_space(c)) break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t start = start_before(text, end);
    char32_t c;
    if (start == std::string_view::npos || start < begin) break;
    size_t len = decode_at(text, start, c);
    if (len != end - start || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // The first byte left out continues a character: the whole character goes. A character
  // has at most three continuation bytes; more in a row is not UTF-8 and is cut anywhere.
  for (int back = 0; back < 3 && end > 0; ++back) {
    if ((static_cast<uint8_t>(text[end]) & 0xC0) != 0x80) break;
    --end;
  }
  return text.substr(0, end);
}

}  // namespace orv
