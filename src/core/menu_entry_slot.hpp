#pragma once

// A live tray entry kept in the shared state: registered once at start-up, then reached from
// any thread. The entry itself carries changes over to the main thread.

#include <memory>
#include <mutex>

#include "platform/menu.hpp"

namespace orv {

class MenuEntrySlot {
 public:
  // The first registration stays; a later one is dropped. Answers whether `entry` was kept.
  bool set(std::shared_ptr<platform::MenuEntry> entry) {
    std::lock_guard lock(mutex_);
    if (entry_) return false;
    entry_ = std::move(entry);
    return true;
  }
  // Nothing before the tray exists.
  std::shared_ptr<platform::MenuEntry> get() const {
    std::lock_guard lock(mutex_);
    return entry_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<platform::MenuEntry> entry_;
};

}  // namespace orv
