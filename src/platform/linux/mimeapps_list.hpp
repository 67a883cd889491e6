#pragma once

// Edits of a user's mimeapps.list that keep everything else the user has there.

#include <string>
#include <string_view>

namespace orv::platform::linux_backend {

// `text` with `key` of the group "[Default Applications]" set to `value`. Every other line
// stays byte for byte; the key's line is replaced where it is (a repeated one is dropped), or
// added at the top of the group, or the group is added at the end.
std::string set_default_application(std::string_view text, std::string_view key,
                                    std::string_view value);

}  // namespace orv::platform::linux_backend
