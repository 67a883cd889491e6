#include "platform/exclusive_files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orv::platform {
namespace {

bool rename_refused_by_file_system(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

NameClaimAttempt failed(ClaimOutcome outcome, int error) {
  return NameClaimAttempt{outcome, std::strerror(error)};
}

}  // namespace

Result<std::filesystem::path> make_private_folder(const std::filesystem::path& parent,
                                                  std::string_view prefix) {
  // mkdtemp: mode 0700, never an existing folder.
  std::string folder = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(folder.data()) == nullptr) {
    return make_error("criar pasta temporária em " + parent.string() + ": " + std::strerror(errno));
  }
  return std::filesystem::path(folder);
}

NameClaimAttempt rename_no_replace(const std::filesystem::path& from,
                                   const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return {ClaimOutcome::Placed, {}};
  }
  const int error = errno;
  if (error == EEXIST) return {ClaimOutcome::Taken, {}};
  return failed(
      rename_refused_by_file_system(error) ? ClaimOutcome::Unsupported : ClaimOutcome::Failed,
      error);
}

NameClaimAttempt create_then_rename(const std::filesystem::path& from,
                                    const std::filesystem::path& to) {
  // O_EXCL fails on any existing entry, a dangling symbolic link included.
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    return error == EEXIST ? NameClaimAttempt{ClaimOutcome::Taken, {}}
                           : failed(ClaimOutcome::Failed, error);
  }
  ::close(fd);
  // Replaces only the empty file just created.
  if (::rename(from.c_str(), to.c_str()) == 0) return {ClaimOutcome::Placed, {}};
  const int error = errno;
  ::unlink(to.c_str());
  return failed(ClaimOutcome::Failed, error);
}

}  // namespace orv::platform
