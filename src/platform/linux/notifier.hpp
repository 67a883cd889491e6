#pragma once

// Native notifications over the freedesktop notification service (libnotify).
//
// Showing one is a synchronous D-Bus call that blocks for up to 25 seconds when the service
// never answers, so it never runs on the caller's thread: notifications queue up for one
// worker thread of their own. Failures are dropped.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/notifications.hpp"

namespace orv::platform::linux_backend {

class LibnotifyNotifier final : public Notifier {
 public:
  LibnotifyNotifier();
  // Drops what is still queued. Waits a moment for a notification being shown, then leaves
  // the worker to finish it alone rather than hold up the program's exit.
  ~LibnotifyNotifier() override;
  LibnotifyNotifier(const LibnotifyNotifier&) = delete;
  LibnotifyNotifier& operator=(const LibnotifyNotifier&) = delete;

  void notify(const std::string& title, const std::string& body) override;

 private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::pair<std::string, std::string>> pending;
    bool busy = false;
    bool stopping = false;
  };
  static void work(std::shared_ptr<Queue> queue);

  std::shared_ptr<Queue> queue_;
  std::thread worker_;
};

}  // namespace orv::platform::linux_backend
