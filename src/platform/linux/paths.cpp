#include "platform/linux/paths.hpp"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/linux/app_identity.hpp"

namespace orv::platform::linux_backend {
namespace {

constexpr const char* NO_HOME = "não consegui determinar a pasta pessoal do usuário";

}  // namespace

Result<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home);
  }
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir);
  }
  return make_error(NO_HOME);
}

Result<std::filesystem::path> xdg_config_home() {
  // The base-directory convention ignores relative values.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    return std::filesystem::path(config);
  }
  auto home = home_dir();
  if (!home) return home;
  return *home / ".config";
}

Result<std::filesystem::path> XdgPaths::config_dir() const {
  auto base = xdg_config_home();
  if (!base) return base;
  return *base / APP_ID;
}

Result<std::filesystem::path> XdgPaths::downloads_dir() const {
  if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
      downloads != nullptr && downloads[0] == '/') {
    return std::filesystem::path(downloads);
  }
  auto home = home_dir();
  if (!home) return home;
  return *home / "Downloads";
}

}  // namespace orv::platform::linux_backend
