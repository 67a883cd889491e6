#pragma once

// The version an update put in place and that had to be rolled back because it never
// started. It is remembered in the configuration folder so that the same build is not
// downloaded and installed again in a loop; a newer version is offered as usual.

#include <filesystem>
#include <string>

#include "support/result.hpp"

namespace orv::platform {

inline constexpr const char* ROLLED_BACK_VERSION_FILE = "rolled-back-version";

// Replaces the remembered version (one at a time: the newest failure is the one to avoid).
Status remember_rolled_back_version(const std::filesystem::path& config_folder,
                                    const std::string& version);

// The remembered version; empty when there is none.
std::string rolled_back_version(const std::filesystem::path& config_folder);

}  // namespace orv::platform
