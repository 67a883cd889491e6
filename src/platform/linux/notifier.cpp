#include "platform/linux/notifier.hpp"

#include <libnotify/notify.h>

#include <chrono>

#include "platform/linux/app_identity.hpp"
#include "platform/linux/gobject_ptr.hpp"

namespace orv::platform::linux_backend {
namespace {

constexpr auto EXIT_GRACE = std::chrono::seconds(1);

void show(const std::string& title, const std::string& body) {
  if (!notify_is_initted() && !notify_init(APP_NAME)) return;
  auto notification = GObjectPtr<NotifyNotification>::adopt(
      notify_notification_new(title.c_str(), body.c_str(), nullptr));
  GError* error = nullptr;
  if (!notify_notification_show(notification.get(), &error)) GErrorPtr dropped(error);
}

}  // namespace

LibnotifyNotifier::LibnotifyNotifier()
    : queue_(std::make_shared<Queue>()), worker_(&LibnotifyNotifier::work, queue_) {}

LibnotifyNotifier::~LibnotifyNotifier() {
  std::unique_lock lock(queue_->mutex);
  queue_->stopping = true;
  queue_->pending.clear();
  queue_->wake.notify_all();
  const bool finished = queue_->idle.wait_for(lock, EXIT_GRACE, [&] { return !queue_->busy; });
  lock.unlock();
  // The worker shares the queue, so it may outlive this object safely.
  if (finished) {
    worker_.join();
  } else {
    worker_.detach();
  }
}

void LibnotifyNotifier::notify(const std::string& title, const std::string& body) {
  std::lock_guard lock(queue_->mutex);
  if (queue_->stopping) return;
  queue_->pending.emplace_back(title, body);
  queue_->wake.notify_one();
}

void LibnotifyNotifier::work(std::shared_ptr<Queue> queue) {
  std::unique_lock lock(queue->mutex);
  while (true) {
    queue->wake.wait(lock, [&] { return queue->stopping || !queue->pending.empty(); });
    if (queue->stopping) break;
    auto [title, body] = std::move(queue->pending.front());
    queue->pending.pop_front();
    queue->busy = true;
    lock.unlock();
    try {
      show(title, body);
    } catch (...) {
      // Dropped like every other failure to notify.
    }
    lock.lock();
    queue->busy = false;
    queue->idle.notify_all();
  }
  queue->busy = false;
  queue->idle.notify_all();
}

}  // namespace orv::platform::linux_backend
