#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orv::platform {

// Longer links are not links a browser or mail program hands over; they are dropped whole.
inline constexpr std::size_t MAX_LINK_LENGTH = 64 * 1024;

// The link a start of the program carries: its arguments are the program path and exactly one
// absolute URL of one of `schemes` (lower case). Answers the URL as parsed and serialised.
// Arguments with control characters or longer than MAX_LINK_LENGTH carry no link.
std::optional<std::string> link_argument(const std::vector<std::string>& args,
                                         const std::vector<std::string>& schemes);

}  // namespace orv::platform
