#pragma once

// File-system steps that must never replace what is already there: a fresh private folder,
// and moving a finished file under a name only when that name is free.

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace orv::platform {

// A new folder inside `parent` named `prefix` and random characters, which only this user
// may enter. Never an existing one.
Result<std::filesystem::path> make_private_folder(const std::filesystem::path& parent,
                                                  std::string_view prefix);

enum class ClaimOutcome { Placed, Taken, Unsupported, Failed };

struct NameClaimAttempt {
  ClaimOutcome outcome = ClaimOutcome::Failed;
  std::string error;  // the system's text, for Unsupported and Failed
};

// One rename of `from` to `to` that fails when `to` exists. Unsupported when the file system
// cannot do that in one step.
NameClaimAttempt rename_no_replace(const std::filesystem::path& from,
                                   const std::filesystem::path& to);

// Creates `to` exclusively (any existing entry, a dangling link included, makes it Taken),
// then renames `from` over that empty file of our own.
NameClaimAttempt create_then_rename(const std::filesystem::path& from,
                                    const std::filesystem::path& to);

}  // namespace orv::platform
