#include "platform/linux/stale_downloads.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace orv::platform::linux_backend {
namespace {

constexpr std::size_t RANDOM_PART = 6;
// The engine writes one file into a staging folder; anything deeper is not a download of ours.
constexpr int MAX_DEPTH = 4;

bool is_random_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The names in an open folder, "." and ".." left out. Takes ownership of `fd`.
std::vector<std::string> names_in(int fd) {
  std::vector<std::string> names;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// Removes the folder `name` inside the open folder `parent`, and everything in it, without
// following a symbolic link anywhere: openat with O_NOFOLLOW fails on a link put in its place,
// and unlinkat removes a link, never its target.
bool remove_folder_at(int parent, const std::string& name, int depth) {
  if (depth > MAX_DEPTH) return false;
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // Kept open for the *at calls below; names_in closes its own duplicate.
  const int listing = ::dup(fd);
  bool removed_all = listing >= 0;
  for (const std::string& entry : listing >= 0 ? names_in(listing) : std::vector<std::string>{}) {
    struct stat info {};
    if (::fstatat(fd, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      removed_all = false;
    } else if (S_ISDIR(info.st_mode)) {
      removed_all = remove_folder_at(fd, entry, depth + 1) && removed_all;
    } else if (::unlinkat(fd, entry.c_str(), 0) != 0) {
      removed_all = false;
    }
  }
  ::close(fd);
  return removed_all && ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace

bool is_staging_folder_name(std::string_view name) {
  if (!name.starts_with(STAGING_FOLDER_PREFIX)) return false;
  const std::string_view random = name.substr(STAGING_FOLDER_PREFIX.size());
  return random.size() == RANDOM_PART && std::ranges::all_of(random, is_random_character);
}

int remove_stale_staging_folders(const std::filesystem::path& downloads) {
  // The Downloads folder itself may be a link the user made; what is inside it is not followed.
  const int folder = ::open(downloads.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return 0;  // no Downloads folder yet: nothing was left in it
  int removed = 0;
  const int listing = ::dup(folder);
  for (const std::string& name : listing >= 0 ? names_in(listing) : std::vector<std::string>{}) {
    if (!is_staging_folder_name(name)) continue;
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
    if (remove_folder_at(folder, name, 0)) {
      ++removed;
    } else {
      std::cerr << "download: não consegui apagar a pasta de um download interrompido: "
                << (downloads / name).string() << '\n';
    }
  }
  ::close(folder);
  return removed;
}

}  // namespace orv::platform::linux_backend
