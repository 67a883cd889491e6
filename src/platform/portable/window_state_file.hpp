#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/window_geometry.hpp"

namespace orv::platform {

// The file-backed geometry store: ".window-state.json" in the configuration folder, one
// object per label, read once and replaced atomically on every change.
class WindowStateFile final : public WindowGeometry {
 public:
  explicit WindowStateFile(std::filesystem::path path);

  std::optional<WindowStateRecord> restore(const std::string& label) override;
  void remember(const std::string& label, const WindowStateRecord& record) override;

  static constexpr const char* FILE_NAME = ".window-state.json";

 private:
  void save_locked();

  std::filesystem::path path_;
  std::mutex mutex_;
  std::map<std::string, WindowStateRecord> records_;
};

}  // namespace orv::platform
