#pragma once

// Asks an executable which version it is, the way a user would: `FILE --version`, with a time
// limit. An update is put in place only after this has shown that it starts on this machine
// (its dynamic libraries load, its format runs here) and is the version it was offered as.

#include <chrono>
#include <filesystem>
#include <string>

#include "support/result.hpp"

namespace orv::platform::linux_backend {

// What the program answers to `--version` before it touches a display, settings or the
// single-instance claim.
inline constexpr const char* VERSION_ARGUMENT = "--version";
// Generous: a large program on a loaded machine takes seconds just to load its libraries.
inline constexpr std::chrono::seconds VERSION_PROBE_LIMIT{30};

// The first line `executable --version` printed, when it ended with status 0 within `limit`;
// otherwise the error text (with the first line it wrote on standard error, if any).
Result<std::string> probe_version(const std::filesystem::path& executable,
                                  std::chrono::milliseconds limit = VERSION_PROBE_LIMIT);

// Succeeds when `executable` answers exactly `expected`.
Status check_version(const std::filesystem::path& executable, const std::string& expected,
                     std::chrono::milliseconds limit = VERSION_PROBE_LIMIT);

}  // namespace orv::platform::linux_backend
