#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace orv::platform {

// What is remembered of a window between runs. Sizes and positions are physical pixels.
struct WindowStateRecord {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool fullscreen = false;
  bool operator==(const WindowStateRecord&) const = default;
};

// Remembers each window's size, position and states by label, and hands them back when a
// window of the same label is built again.
class WindowGeometry {
 public:
  virtual ~WindowGeometry() = default;
  virtual std::optional<WindowStateRecord> restore(const std::string& label) = 0;
  virtual void remember(const std::string& label, const WindowStateRecord& record) = 0;
};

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
