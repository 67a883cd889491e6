#pragma once

#include <cstddef>
#include <string_view>

namespace orv {

// `text` without the Unicode white space (White_Space property) at either end. Text that
// is not valid UTF-8 is trimmed only of ASCII white space.
std::string_view trim_unicode_whitespace(std::string_view text);

// The longest start of `text` within `max_bytes` bytes that does not end inside a UTF-8
// character, so a cut text stays valid UTF-8.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace orv
