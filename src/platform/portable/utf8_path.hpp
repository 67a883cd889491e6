#pragma once

// Paths and the program's UTF-8 text. A path's narrow string is in the system's code page on
// Windows, not UTF-8: names that come from text (a download's name) and paths shown in
// messages or to pages pass through these instead. Neither throws: what does not convert
// becomes U+FFFD.

#include <filesystem>
#include <string>
#include <string_view>

namespace orv::platform {

// Where paths are bytes (Linux), the bytes as they are.
std::filesystem::path path_from_utf8(std::string_view text);

std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace orv::platform
