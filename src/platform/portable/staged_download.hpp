#pragma once

// A download written away from the user's files and moved under a free name once complete.
//
// The engine writes into a private folder of our own inside the Downloads folder (same file
// system, so the final move is a rename). The finished file then takes the first free name of
// "name", "name (1)", "name (2)"... in one step that fails rather than replace anything, so an
// existing file is never overwritten, truncated or removed, and two downloads finishing at
// once never get the same name. A download that fails or is dropped leaves nothing behind:
// the private folder, with whatever the engine wrote into it, goes with this object.

#include <filesystem>
#include <string_view>

#include "support/result.hpp"

namespace orv::platform {

// How a finished file claims its name without replacing one that exists.
enum class NameClaim {
  // One rename that fails when the name exists (most local file systems).
  RenameNoReplace,
  // Create the name exclusively, then rename over that empty file of our own. For file
  // systems that cannot do the former; chosen by itself when the rename is refused.
  CreateExclusive,
};

class StagedDownload {
 public:
  // Makes the private folder inside `folder`, creating `folder` when it is missing.
  static Result<StagedDownload> create(const std::filesystem::path& folder);

  StagedDownload(StagedDownload&& other) noexcept;
  StagedDownload& operator=(StagedDownload&& other) noexcept;
  StagedDownload(const StagedDownload&) = delete;
  StagedDownload& operator=(const StagedDownload&) = delete;
  // Removes the private folder and everything in it.
  ~StagedDownload();

  // Where the engine is to write the download.
  const std::filesystem::path& file() const { return file_; }

  // Moves the written file into the Downloads folder under the first free numbered form of
  // `name` (see numbered_name) and answers its path.
  Result<std::filesystem::path> publish(std::string_view name,
                                        NameClaim claim = NameClaim::RenameNoReplace);

 private:
  StagedDownload(std::filesystem::path folder, std::filesystem::path workspace);
  void remove_workspace() noexcept;

  std::filesystem::path folder_;
  std::filesystem::path workspace_;
  std::filesystem::path file_;
};

}  // namespace orv::platform
