#pragma once

// application/x-www-form-urlencoded: the name=value&... lists of queries and form bodies.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv::url {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// Splits on "&", then on the first "="; "+" reads as a space and %XX sequences are decoded.
// Names and values are valid UTF-8 (malformed sequences read as U+FFFD); empty sequences
// are skipped.
FormPairs parse_form_urlencoded(std::string_view input);

// The inverse, as URLSearchParams writes it: spaces as "+", everything but
// ASCII alphanumerics and "*-._" percent-encoded.
std::string serialize_form_urlencoded(const FormPairs& pairs);

}  // namespace orv::url
