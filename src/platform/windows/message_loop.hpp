#pragma once

// The UI thread's message loop and the work other threads hand to it. Tasks run in the order
// they were posted, on the UI thread, from a message-only window woken with WM_APP: one message
// per batch, so a burst of posts costs one wake-up.

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace orv::platform::windows_backend {

class MainThreadQueue : public std::enable_shared_from_this<MainThreadQueue> {
 public:
  // On the UI thread: the queue's window belongs to it.
  static std::shared_ptr<MainThreadQueue> create();
  ~MainThreadQueue();

  // Queues `task`; false once the queue is closed (the task is then not run). Any thread.
  bool post(std::function<void()> task);
  // Stops accepting work and drops what is queued. UI thread.
  void close();

 private:
  MainThreadQueue() = default;
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void run_pending();

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
  bool closed_ = false;
  HWND window_ = nullptr;
};

// Runs the thread's message loop until WM_QUIT; answers its exit code.
int run_message_loop();

}  // namespace orv::platform::windows_backend
