#pragma once

// The island's part of the shared state: its form, whether the full-screen watcher hid it,
// whether the watcher runs, and the tray's two island entries.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/island/fullscreen_watcher.hpp"
#include "core/island/watcher_link.hpp"

namespace orv {

// A tray menu entry as the island drives it; the tray supplies the implementation. A failed
// menu update is not reported: the island has nothing to do about it.
class IslandMenuEntry {
 public:
  virtual ~IslandMenuEntry() = default;
  virtual void set_checked(bool checked) = 0;
  virtual void set_enabled(bool enabled) = 0;
};

struct IslandMenuEntries {
  std::shared_ptr<IslandMenuEntry> open;  // "notch-open"
  std::shared_ptr<IslandMenuEntry> show;  // "notch-show", a check entry
};

// The flags are read and written from the main thread, from command handlers and from the
// update scheduler. Each transition goes through an exchange and acts only when the previous
// value shows a real change, so it happens once even when two callers race.
class IslandState {
 public:
  IslandState() = default;
  ~IslandState() { watcher_link_->close(); }
  IslandState(const IslandState&) = delete;
  IslandState& operator=(const IslandState&) = delete;

  std::atomic<bool> expanded{false};
  std::atomic<bool> hidden_for_fullscreen{false};
  std::atomic<bool> watcher_started{false};
  // Set by `request_check`; the watcher clears it when it queues the check.
  std::atomic<bool> check_requested{false};
  // At start-up, the island is shown once the main window's first page has loaded.
  std::atomic<bool> first_page_loaded{false};
  std::atomic<bool> waiting_for_first_page{false};

  // The tray registers its entries once; a later registration is dropped. Answers whether
  // these entries were kept.
  bool register_menu_entries(IslandMenuEntries entries) {
    std::lock_guard lock(menu_mutex_);
    if (menu_entries_) return false;
    menu_entries_ = std::move(entries);
    return true;
  }

  // Runs `update` on the registered entries under their lock; nothing when none are.
  template <typename Update>
  void update_menu_entries(Update&& update) {
    std::lock_guard lock(menu_mutex_);
    if (menu_entries_) update(*menu_entries_);
  }

  // Asks the watcher for a check within a second even though the system's change count may
  // not have moved: an island window was just built (a full-screen program may already be
  // running), or the island was moved and the window manager may apply that only later.
  void request_check() {
    check_requested.store(true);
    watcher_link_->nudge();
  }

  // Shared with the watcher's thread; closed when this state goes away.
  const std::shared_ptr<WatcherLink>& watcher_link() const { return watcher_link_; }

  // How the watcher's thread is started; empty means a detached thread running
  // `FullscreenWatcher::run`. Tests put their own here to tick the watcher by hand.
  std::function<void(FullscreenWatcher)> start_watcher_thread;

 private:
  std::mutex menu_mutex_;
  std::optional<IslandMenuEntries> menu_entries_;
  std::shared_ptr<WatcherLink> watcher_link_ = std::make_shared<WatcherLink>();
};

}  // namespace orv
