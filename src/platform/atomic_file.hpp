#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace orv::platform {

// Replaces the file at `path` with `content` so that a crash or power cut leaves either the
// old or the new file, never half of one: write a temporary file in the same folder, flush it
// to disk, rename it over the target.
Status write_file_atomically(const std::filesystem::path& path, std::string_view content);

// The whole file, or empty when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace orv::platform
