#pragma once

#include <filesystem>

#include "support/result.hpp"

namespace orv::platform {

// Per-user folders the application writes to.
class Paths {
 public:
  virtual ~Paths() = default;
  // The application's per-user configuration folder (not created here).
  virtual Result<std::filesystem::path> config_dir() const = 0;
  virtual Result<std::filesystem::path> downloads_dir() const = 0;
};

}  // namespace orv::platform
