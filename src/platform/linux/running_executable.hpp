#pragma once

#include <filesystem>

#include "support/result.hpp"

namespace orv::platform::linux_backend {

// The absolute path of this process's executable, also after an update replaced the file.
Result<std::filesystem::path> running_executable();

}  // namespace orv::platform::linux_backend
