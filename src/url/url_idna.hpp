#pragma once

// Domain to ASCII: international domain names to their ASCII form (UTS #46, non-transitional,
// with the relaxations URLs use: no hyphen or DNS length rules, no STD3 rules).

#include <optional>
#include <string>
#include <string_view>

namespace orv::url {

// `domain` is percent-decoded, valid UTF-8. Answers the lower-case ASCII domain, or nothing
// when it is not a valid domain (including when it maps to the empty string or to a
// forbidden domain code point).
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace orv::url
