#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "platform/single_instance.hpp"

namespace orv::platform {

// Where a running instance's listener drops the second starts it accepts: handed to the
// handler at once, or kept (a bounded number) until one is set, so a link that arrives
// during start-up is not lost.
class SecondStartInbox {
 public:
  static constexpr std::size_t MAX_WAITING = 64;

  void set_handler(std::function<void(SecondStart)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
    if (!handler_) return;
    while (!waiting_.empty()) {
      handler_(std::move(waiting_.front()));
      waiting_.pop_front();
    }
  }

  void deliver(SecondStart start) {
    std::lock_guard lock(mutex_);
    if (handler_) {
      handler_(std::move(start));
    } else if (waiting_.size() < MAX_WAITING) {
      waiting_.push_back(std::move(start));
    }
  }

 private:
  std::mutex mutex_;
  std::function<void(SecondStart)> handler_;
  std::deque<SecondStart> waiting_;
};

}  // namespace orv::platform
