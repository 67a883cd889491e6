#pragma once

// The staging folders of downloads a killed run never finished.
//
// A download is written into a private folder of ours inside the Downloads folder and moved
// out once complete; the folder goes with the download. A run that is killed mid-download
// leaves it behind, hidden, with the partial file in it. The running instance removes such
// folders at start: the single-instance claim guarantees no other run is still writing into
// one.

#include <filesystem>
#include <string_view>

namespace orv::platform::linux_backend {

// The staging folders' names: this prefix and six letters or digits (mkdtemp's random part).
inline constexpr std::string_view STAGING_FOLDER_PREFIX = ".orvvesk-baixando-";

bool is_staging_folder_name(std::string_view name);

// Removes, with everything in it, each folder directly inside `downloads` that has a staging
// folder's name and belongs to this user. Symbolic links are never followed, neither one named
// like a staging folder (left alone) nor one inside such a folder (removed itself, its target
// kept). Failures go to standard error; answers how many folders were removed.
int remove_stale_staging_folders(const std::filesystem::path& downloads);

}  // namespace orv::platform::linux_backend
