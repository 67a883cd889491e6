#pragma once

// Percent-encoding and -decoding of URL components, with the standard's percent-encode sets.

#include <string>
#include <string_view>

namespace orv::url {

// Each set contains the one before it (except that SpecialQuery and Path both build on
// Query), and every set contains all bytes from 0x7F up, so non-ASCII text is always encoded.
enum class PercentEncodeSet {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  FormUrlencoded,
};

bool in_percent_encode_set(unsigned char byte, PercentEncodeSet set);

// Appends the UTF-8 text `text` with every byte of `set` written as %XX (upper-case hex).
// With `space_as_plus`, a space becomes "+" instead (form serialisation).
void append_percent_encoded(std::string& out, std::string_view text, PercentEncodeSet set,
                            bool space_as_plus = false);
std::string percent_encode(std::string_view text, PercentEncodeSet set, bool space_as_plus = false);

// Replaces every %XX with the byte it names; a "%" not followed by two hex digits stays.
// The result may be any byte string.
std::string percent_decode(std::string_view text);

}  // namespace orv::url
