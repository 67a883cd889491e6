#pragma once

// Native notifications over the freedesktop notification service (org.freedesktop.Notifications
// on the session bus), spoken over GDBus.
//
// Every call to the service is synchronous and may block for up to 25 seconds when the service
// never answers, so none runs on the caller's thread: notifications queue up for one worker
// thread of their own. Failures are dropped.
//
// Clicks: when the service advertises the "actions" capability, a clickable notification
// carries a default action, and the service's ActionInvoked signal (from the service's bus
// name only) runs its callback on the main thread, once.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/notifications.hpp"

namespace orv::platform::linux_backend {

class FreedesktopNotifier final : public Notifier {
 public:
  // Notifications waiting for the worker. A service that hangs while a page keeps notifying
  // would otherwise grow the queue without end; the oldest give way to the newest, with one
  // line on standard error each time the queue overflows.
  static constexpr std::size_t MAX_QUEUED = 64;

  FreedesktopNotifier();
  // Drops what is still queued. Waits a moment for a notification being shown, then leaves
  // the worker to finish it alone rather than hold up the program's exit.
  ~FreedesktopNotifier() override;
  FreedesktopNotifier(const FreedesktopNotifier&) = delete;
  FreedesktopNotifier& operator=(const FreedesktopNotifier&) = delete;

  void notify(const std::string& title, const std::string& body) override;
  void notify_clickable(const std::string& title, const std::string& body,
                        std::function<void()> clicked) override;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::thread worker_;
};

}  // namespace orv::platform::linux_backend
