#include "platform/portable/staged_download.hpp"

#include <utility>

#include "platform/portable/download_names.hpp"
#include "platform/exclusive_files.hpp"
#include "platform/portable/utf8_path.hpp"

namespace orv::platform {
namespace {

// Hidden, so a file manager does not show a download in progress as a file of the user's.
constexpr const char* WORKSPACE_PREFIX = ".orvvesk-baixando-";
constexpr const char* STAGED_FILE = "arquivo";
// A folder holding this many files of one name is not going to free one up.
constexpr unsigned MAX_NUMBER = 9999;

}  // namespace

StagedDownload::StagedDownload(std::filesystem::path folder, std::filesystem::path workspace)
    : folder_(std::move(folder)),
      workspace_(std::move(workspace)),
      file_(workspace_ / STAGED_FILE) {}

StagedDownload::StagedDownload(StagedDownload&& other) noexcept
    : folder_(std::move(other.folder_)),
      workspace_(std::exchange(other.workspace_, {})),
      file_(std::move(other.file_)) {}

StagedDownload& StagedDownload::operator=(StagedDownload&& other) noexcept {
  if (this != &other) {
    remove_workspace();
    folder_ = std::move(other.folder_);
    workspace_ = std::exchange(other.workspace_, {});
    file_ = std::move(other.file_);
  }
  return *this;
}

StagedDownload::~StagedDownload() {
  remove_workspace();
}

void StagedDownload::remove_workspace() noexcept {
  if (workspace_.empty()) return;
  // The folder is ours alone (made with a fresh random name, mode 0700): all in it is the
  // download's own.
  std::error_code ignored;
  std::filesystem::remove_all(workspace_, ignored);
  workspace_.clear();
}

Result<StagedDownload> StagedDownload::create(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return make_error("criar a pasta " + path_to_utf8(folder) + ": " + error.message());
  auto workspace = make_private_folder(folder, WORKSPACE_PREFIX);
  if (!workspace) return Error{workspace.error()};
  return StagedDownload(folder, *workspace);
}

Result<std::filesystem::path> StagedDownload::publish(std::string_view name, NameClaim claim) {
  if (workspace_.empty()) return make_error("download já entregue");
  for (unsigned n = 0; n <= MAX_NUMBER; ++n) {
    const std::filesystem::path target = folder_ / path_from_utf8(numbered_name(name, n));
    NameClaimAttempt attempt = claim == NameClaim::RenameNoReplace
                                   ? rename_no_replace(file_, target)
                                   : create_then_rename(file_, target);
    if (attempt.outcome == ClaimOutcome::Unsupported) {
      claim = NameClaim::CreateExclusive;
      attempt = create_then_rename(file_, target);
    }
    switch (attempt.outcome) {
      case ClaimOutcome::Placed:
        return target;
      case ClaimOutcome::Taken:
        continue;
      case ClaimOutcome::Unsupported:
      case ClaimOutcome::Failed:
        return make_error("mover o download para " + path_to_utf8(target) + ": " + attempt.error);
    }
  }
  return make_error("nenhum nome livre para " + std::string(name) + " em " + path_to_utf8(folder_));
}

}  // namespace orv::platform
