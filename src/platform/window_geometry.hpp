#pragma once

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

}  // namespace orv::platform
