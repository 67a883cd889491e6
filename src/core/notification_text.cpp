#include "core/notification_text.hpp"

#include <algorithm>
#include <cstdint>

namespace orv {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Decodes one UTF-8 sequence at `at`; a malformed one (overlong, surrogate, beyond U+10FFFF,
// cut short) consumes one byte and gives U+FFFD.
char32_t decode(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  std::size_t length = 0;
  char32_t code = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    ++at;
    return REPLACEMENT;
  }
  if (at + length > text.size()) {
    ++at;
    return REPLACEMENT;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(at + i);
    if ((next & 0xC0) != 0x80) {
      ++at;
      return REPLACEMENT;
    }
    code = (code << 6) | (next & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++at;
    return REPLACEMENT;
  }
  at += length;
  return code;
}

void append(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool is_control(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

}  // namespace

std::string shorten_notification_text(std::string_view text, std::size_t max_chars,
                                      bool keep_line_breaks) {
  std::string out;
  out.reserve(std::min(text.size(), max_chars * 4));
  std::size_t at = 0;
  std::size_t count = 0;
  while (at < text.size()) {
    char32_t code = decode(text, at);
    if (count == max_chars) {
      // One character too many: the last one kept gives way to the ellipsis.
      if (!out.empty()) {
        std::size_t last = out.size() - 1;
        while (last > 0 && (static_cast<unsigned char>(out[last]) & 0xC0) == 0x80) --last;
        out.resize(last);
      }
      append(out, U'…');
      return out;
    }
    if (is_control(code) && !(keep_line_breaks && code == '\n')) code = ' ';
    append(out, code);
    ++count;
  }
  return out;
}

}  // namespace orv
