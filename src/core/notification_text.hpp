#pragma once

// Texts that pages hand over for native notifications, made fit to show: a notification is a
// glance, and a page may send anything (megabytes, control characters, broken UTF-8).

#include <cstddef>
#include <string>
#include <string_view>

namespace orv {

inline constexpr std::size_t MAX_NOTIFICATION_TITLE = 200;  // characters
inline constexpr std::size_t MAX_NOTIFICATION_BODY = 1000;  // characters

// `text` as valid UTF-8 (a broken sequence becomes U+FFFD), its control characters turned
// into spaces (line breaks too unless `keep_line_breaks`), and cut to `max_chars` characters
// with "…" at the end when it was longer.
std::string shorten_notification_text(std::string_view text, std::size_t max_chars,
                                      bool keep_line_breaks = false);

}  // namespace orv
