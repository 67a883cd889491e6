#pragma once

// Punycode (RFC 3492), the encoding behind the "xn--" labels of international domain names.

#include <optional>
#include <string>
#include <string_view>

namespace orv::url::detail {

// Encodes a label's code points into the part that follows "xn--".
std::optional<std::string> punycode_encode(std::u32string_view label);
// Decodes the part that follows "xn--"; fails on malformed or out-of-range input.
std::optional<std::u32string> punycode_decode(std::string_view encoded);

}  // namespace orv::url::detail
