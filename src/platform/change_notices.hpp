#pragma once

// A count of changes that any thread may read without a lock, and the listeners told each time
// it moves. What a system watch keeps for whoever would otherwise ask it again every second.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace orv::platform {

class ChangeNotices {
 public:
  std::uint64_t count() const { return count_.load(); }

  // Listeners run on the thread that moved the count, under this object's lock: they should
  // only signal. They stay as long as this object.
  void on_change(std::function<void()> listener) {
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
  }

  void count_change() {
    count_.fetch_add(1);
    std::lock_guard lock(mutex_);
    for (const auto& listener : listeners_) listener();
  }

 private:
  std::atomic<std::uint64_t> count_{0};
  std::mutex mutex_;
  std::vector<std::function<void()>> listeners_;
};

}  // namespace orv::platform
