#include "platform/linux/running_executable.hpp"

#include <string_view>
#include <system_error>

namespace orv::platform::linux_backend {

Result<std::filesystem::path> running_executable() {
  constexpr std::string_view DELETED_SUFFIX = " (deleted)";
  std::error_code error;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error) return make_error(error.message());
  // After the program was replaced on disk (an update) the link names the old, unlinked file.
  if (path.ends_with(DELETED_SUFFIX) && !std::filesystem::exists(path, error)) {
    path.erase(path.size() - DELETED_SUFFIX.size());
  }
  return std::filesystem::path(path);
}

}  // namespace orv::platform::linux_backend
