#pragma once

// A cheap pass over JSON text that tells whether its arrays and objects nest deeper than a
// limit, so that untrusted text is refused before a recursive parser walks a hostile depth.

#include <cstddef>
#include <string_view>

namespace orv {

// Counts brackets outside strings; the text need not be valid JSON (the parser decides that).
inline bool json_nesting_within(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > max_depth) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

}  // namespace orv
