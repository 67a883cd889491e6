#pragma once

// settings.json: its exact layout as written, and the strict rules for reading it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings/settings.hpp"

namespace orv::settings {

inline constexpr const char* SETTINGS_FILE_NAME = "settings.json";

// Two-space pretty print, all six members in their fixed order, no trailing newline.
std::string serialize_settings(const Settings& settings);

// The record the text holds, or empty when the text is not exactly one settings object:
// a member given twice, a value of another type (null for a boolean), or anything but
// blanks after the value makes the whole text unusable.
std::optional<Settings> parse_settings(std::string_view text);

// The record in the file, or the default record when the file is missing or unusable.
Settings load_settings(const std::filesystem::path& path);

// Replaces the file with the record. Failures are dropped: the change stays in memory.
void save_settings(const std::filesystem::path& path, const Settings& settings);

}  // namespace orv::settings
