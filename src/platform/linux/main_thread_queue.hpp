#pragma once

// Work handed to the GTK main loop from any thread. Tasks run in the order they were posted,
// each on the default main context, at default priority (ahead of redraws and idle work).

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace orv::platform::linux_backend {

class MainThreadQueue : public std::enable_shared_from_this<MainThreadQueue> {
 public:
  static std::shared_ptr<MainThreadQueue> create();

  // Queues `task`; false once the queue is closed (the task is then not run).
  bool post(std::function<void()> task);
  // Stops accepting work and drops what is queued. Call on the main thread: dropped tasks may
  // own main-thread resources.
  void close();

 private:
  MainThreadQueue() = default;
  void run_pending();

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
  bool closed_ = false;
};

}  // namespace orv::platform::linux_backend
