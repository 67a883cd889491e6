#include "platform/portable/atomic_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace orv::platform {
namespace {

constexpr std::string_view TEMPORARY_SUFFIX = ".XXXXXX";

Error errno_error(const char* what) {
  return make_error(std::string(what) + ": " + std::strerror(errno));
}

// The file a write really lands in: a symbolic link stays a link and the file it points to
// is replaced, as an editor saving through the link would do.
std::filesystem::path write_target(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) return path;
  std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
  return error ? path : target;
}

// Whether `name` is `base` followed by a temporary suffix that mkstemp could have made.
bool is_temporary_of(const std::string& name, const std::string& base) {
  if (name.size() != base.size() + TEMPORARY_SUFFIX.size() || !name.starts_with(base + '.'))
    return false;
  for (size_t i = base.size() + 1; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  const std::filesystem::path target = write_target(path);
  // The folder may have been removed while the program runs: a save puts it back rather than
  // losing the change.
  std::error_code ignored;
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ignored);

  std::string temp = target.string() + std::string(TEMPORARY_SUFFIX);
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return errno_error("criar arquivo temporário");
  // Locked until the file is renamed or the process dies, so a later start can tell a
  // temporary file that a killed save left behind from one another process is still writing.
  // The lock sits on a read-only descriptor: closing it after the rename is no write of the
  // target that a watcher would see.
  const int lock = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  if (lock >= 0) (void)::flock(lock, LOCK_EX);
  const auto fail = [&](const char* what) {
    Error error = errno_error(what);
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    if (lock >= 0) ::close(lock);
    return error;
  };
  const char* data = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("gravar");
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("gravar");
  if (::close(std::exchange(fd, -1)) != 0) return fail("gravar");
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail("substituir");
  if (lock >= 0) ::close(lock);
  return Status::success();
}

void remove_leftover_temporaries(const std::filesystem::path& path) {
  const std::filesystem::path target = write_target(path);
  const std::string base = target.filename().string();
  std::error_code error;
  std::filesystem::directory_iterator entries(target.parent_path(), error);
  if (error) return;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (!is_temporary_of(name, base) || !entry.is_regular_file(error)) continue;
    int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    // A lock we can take means its writer is gone.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(entry.path().c_str());
    ::close(fd);
  }
}

}  // namespace orv::platform
