#pragma once

// What the facilities need of a window the shell created: its handle. The shell's window type
// derives from this beside platform::Window, and facilities that act on a Window (pop-up
// menus, keeping the island on top) reach the handle through a dynamic_cast.

#include <windows.h>

namespace orv::platform::windows_backend {

class NativeWindow {
 public:
  // The window's handle; null once it is destroyed. UI thread.
  virtual HWND native_handle() const = 0;

 protected:
  ~NativeWindow() = default;
};

}  // namespace orv::platform::windows_backend
