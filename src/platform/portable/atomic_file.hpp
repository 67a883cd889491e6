#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace orv::platform {

// Replaces the file at `path` with `content` so that a crash or power cut leaves either the
// old or the new file, never half of one: write a temporary file in the same folder, flush it
// to disk, rename it over the target. A missing folder is created; a symbolic link stays a
// link and the file it points to is replaced.
Status write_file_atomically(const std::filesystem::path& path, std::string_view content);

// Removes the temporary files that writes of `path` left behind when their process was killed
// (those of a write still under way in another process are kept).
void remove_leftover_temporaries(const std::filesystem::path& path);

// The whole file, or empty when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace orv::platform
