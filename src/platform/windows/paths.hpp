#pragma once

// Per-user folders from the shell's known folders.

#include <filesystem>

#include "platform/paths.hpp"

namespace orv::platform::windows_backend {

class KnownFolderPaths final : public Paths {
 public:
  // <roaming application data>\br.com.zazudozariz.vesk
  Result<std::filesystem::path> config_dir() const override;
  // The user's Downloads folder.
  Result<std::filesystem::path> downloads_dir() const override;
};

}  // namespace orv::platform::windows_backend
