#pragma once

// Per-user folders after the XDG base-directory and user-dirs conventions.

#include <filesystem>

#include "platform/paths.hpp"

namespace orv::platform::linux_backend {

// The user's home folder: $HOME, or the password database's entry when it is unset.
Result<std::filesystem::path> home_dir();
// $XDG_CONFIG_HOME when it is an absolute path, otherwise ~/.config.
Result<std::filesystem::path> xdg_config_home();

class XdgPaths final : public Paths {
 public:
  // $XDG_CONFIG_HOME/br.com.zazudozariz.vesk
  Result<std::filesystem::path> config_dir() const override;
  // The desktop's download folder (user-dirs.dirs), else ~/Downloads.
  Result<std::filesystem::path> downloads_dir() const override;
};

}  // namespace orv::platform::linux_backend
