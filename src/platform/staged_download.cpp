#include "platform/staged_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/download_names.hpp"

namespace orv::platform {
namespace {

// Hidden, so a file manager does not show a download in progress as a file of the user's.
constexpr const char* WORKSPACE_TEMPLATE = ".orvvesk-baixando-XXXXXX";
constexpr const char* STAGED_FILE = "arquivo";
// A folder holding this many files of one name is not going to free one up.
constexpr unsigned MAX_NUMBER = 9999;

Error errno_error(const std::string& what, int error) {
  return make_error(what + ": " + std::strerror(error));
}

bool rename_refused_by_file_system(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

enum class Attempt { Placed, Taken, Unsupported, Failed };

Attempt rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                          int& error) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return Attempt::Placed;
  }
  error = errno;
  if (error == EEXIST) return Attempt::Taken;
  return rename_refused_by_file_system(error) ? Attempt::Unsupported : Attempt::Failed;
}

Attempt create_then_rename(const std::filesystem::path& from, const std::filesystem::path& to,
                           int& error) {
  // O_EXCL fails on any existing entry, a dangling symbolic link included.
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = errno;
    return error == EEXIST ? Attempt::Taken : Attempt::Failed;
  }
  ::close(fd);
  // Replaces only the empty file just created.
  if (::rename(from.c_str(), to.c_str()) == 0) return Attempt::Placed;
  error = errno;
  ::unlink(to.c_str());
  return Attempt::Failed;
}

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
  if (error) return make_error("criar a pasta " + folder.string() + ": " + error.message());
  std::string workspace = (folder / WORKSPACE_TEMPLATE).string();
  if (::mkdtemp(workspace.data()) == nullptr) {
    return errno_error("criar pasta temporária em " + folder.string(), errno);
  }
  return StagedDownload(folder, workspace);
}

Result<std::filesystem::path> StagedDownload::publish(std::string_view name, NameClaim claim) {
  if (workspace_.empty()) return make_error("download já entregue");
  for (unsigned n = 0; n <= MAX_NUMBER; ++n) {
    const std::filesystem::path target = folder_ / numbered_name(name, n);
    int error = 0;
    Attempt attempt = claim == NameClaim::RenameNoReplace
                          ? rename_no_replace(file_, target, error)
                          : create_then_rename(file_, target, error);
    if (attempt == Attempt::Unsupported) {
      claim = NameClaim::CreateExclusive;
      attempt = create_then_rename(file_, target, error);
    }
    switch (attempt) {
      case Attempt::Placed:
        return target;
      case Attempt::Taken:
        continue;
      case Attempt::Unsupported:
      case Attempt::Failed:
        return errno_error("mover o download para " + target.string(), error);
    }
  }
  return make_error("nenhum nome livre para " + std::string(name) + " em " + folder_.string());
}

}  // namespace orv::platform
