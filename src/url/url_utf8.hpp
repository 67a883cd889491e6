#pragma once

// UTF-8 helpers shared by the URL parser: every string inside a parsed URL is valid UTF-8.

#include <string>
#include <string_view>

namespace orv::url::detail {

bool is_ascii(std::string_view text);
bool is_valid_utf8(std::string_view bytes);

// Replaces every malformed sequence with U+FFFD exactly as the Encoding standard's UTF-8
// decoder does, which is what a page's string goes through before it reaches a URL parser.
std::string to_valid_utf8(std::string_view bytes);

// Decodes text that is known to be valid UTF-8.
std::u32string decode_utf8(std::string_view valid_utf8);
void append_utf8(std::string& out, char32_t code_point);
std::string encode_utf8(std::u32string_view code_points);

}  // namespace orv::url::detail
