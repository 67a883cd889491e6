#pragma once

// Paths and the program's UTF-8 text. A path's narrow string is in the system's code page on
// Windows, not UTF-8: names that come from text (a download's name) and paths shown in
// messages pass through these instead.

#include <filesystem>
#include <string>
#include <string_view>

namespace orv::platform {

inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

inline std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace orv::platform
