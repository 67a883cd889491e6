#pragma once

// A window of the program's own that is never shown and exists only to receive messages: the
// tray's notification-area callbacks, hot keys, timers, menus' owner. Each instance has its
// own handler; the window class is registered once per name.

#include <windows.h>

#include <functional>
#include <optional>

namespace orv::platform::windows_backend {

// Answers a message, or nothing to leave it to DefWindowProcW. Never throws: an exception is
// caught at the window procedure, reported on standard error and the message left to the
// default handling.
using MessageHandler = std::function<std::optional<LRESULT>(UINT message, WPARAM, LPARAM)>;

enum class HiddenWindowKind {
  // A top-level window that is never shown: it receives broadcasts such as "TaskbarCreated".
  TopLevel,
  // A message-only window (HWND_MESSAGE): receives posted and sent messages, no broadcasts.
  MessageOnly,
};

class HiddenWindow {
 public:
  // On the thread whose message loop is to deliver the messages; the window belongs to it.
  HiddenWindow(const wchar_t* class_name, HiddenWindowKind kind, MessageHandler handler);
  // On the same thread.
  ~HiddenWindow();
  HiddenWindow(const HiddenWindow&) = delete;
  HiddenWindow& operator=(const HiddenWindow&) = delete;

  // Null when the window could not be created.
  HWND handle() const { return hwnd_; }

 private:
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  MessageHandler handler_;
  HWND hwnd_ = nullptr;
};

}  // namespace orv::platform::windows_backend
