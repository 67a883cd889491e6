#pragma once

// The names downloaded files get in the user's Downloads folder.

#include <cstddef>
#include <string>
#include <string_view>

namespace orv::platform {

// The name of a download the server gives no usable name for.
inline constexpr const char* UNNAMED_DOWNLOAD = "arquivo";

// Longest name, in bytes, that `safe_download_name` gives: with a " (n)" added it still fits
// the 255-byte name limit of common file systems.
inline constexpr std::size_t MAX_DOWNLOAD_NAME_BYTES = 240;

// A server's suggested file name made fit to create in the Downloads folder: valid UTF-8
// (malformed bytes become U+FFFD), path separators and control characters replaced by "_",
// no leading dots or blanks (so never a hidden file, "." or ".."), no trailing blanks, and at
// most MAX_DOWNLOAD_NAME_BYTES long, shortened before its extension when it has one.
// UNNAMED_DOWNLOAD when nothing is left.
std::string safe_download_name(std::string_view suggested);

// The n-th name tried for a file when `name` is taken: `name` itself for 0, otherwise
// "stem (n).ext" ("relatorio (2).csv"), or "name (n)" without an extension.
std::string numbered_name(std::string_view name, unsigned n);

}  // namespace orv::platform
