#pragma once

// The update part of the shared state: the downloaded update waiting to be installed, whether
// a check is running, and the tray's "update" entry whose text shows the status.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/task_lifeline.hpp"
#include "platform/updater.hpp"
#include "core/updates/update_texts.hpp"

namespace orv {

// The tray's "update" entry as the updates drive it; the tray supplies the implementation.
// set_text is called on the main thread.
class UpdateMenuEntry {
 public:
  virtual ~UpdateMenuEntry() = default;
  virtual void set_text(const std::string& text) = 0;
};

struct PendingUpdate {
  std::string version;
  platform::DownloadedUpdate release;  // the manifest entry and the verified installer bytes
};

// Two locks, always taken in this order when both are needed: `checking` before
// `pending_update`. No other lock is taken while either is held.
class UpdateState {
 public:
  std::mutex checking_mutex;
  bool checking = false;  // guarded by checking_mutex

  std::mutex pending_mutex;
  std::optional<PendingUpdate> pending_update;  // guarded by pending_mutex

  // The version waiting to be installed, if any.
  std::optional<std::string> pending_version() {
    std::lock_guard lock(pending_mutex);
    if (!pending_update) return std::nullopt;
    return pending_update->version;
  }

  // Takes the pending update out: the slot is empty afterwards.
  std::optional<PendingUpdate> take_pending() {
    std::lock_guard lock(pending_mutex);
    auto taken = std::move(pending_update);
    pending_update.reset();
    return taken;
  }

  bool is_checking() {
    std::lock_guard lock(checking_mutex);
    return checking;
  }

  // The tray registers its entry once; a later registration is dropped. The entry gets the
  // current text at once. Call on the main thread.
  bool register_menu_entry(std::shared_ptr<UpdateMenuEntry> entry) {
    std::string text;
    {
      std::lock_guard lock(entry_mutex_);
      if (entry_ || !entry) return false;
      entry_ = entry;
      text = entry_text_;
    }
    entry->set_text(text);
    return true;
  }

  // Records the entry's text; apply_entry_text() hands it to the entry on the main thread.
  void record_entry_text(std::string text) {
    std::lock_guard lock(entry_mutex_);
    entry_text_ = std::move(text);
  }
  void apply_entry_text() {
    std::shared_ptr<UpdateMenuEntry> entry;
    std::string text;
    {
      std::lock_guard lock(entry_mutex_);
      entry = entry_;
      text = entry_text_;
    }
    if (entry) entry->set_text(text);
  }
  std::string entry_text() const {
    std::lock_guard lock(entry_mutex_);
    return entry_text_;
  }

  const std::shared_ptr<TaskLifeline>& lifeline() const { return lifeline_; }

 private:
  mutable std::mutex entry_mutex_;
  std::shared_ptr<UpdateMenuEntry> entry_;
  std::string entry_text_ = TRAY_CHECK;
  std::shared_ptr<TaskLifeline> lifeline_ = std::make_shared<TaskLifeline>();
};

}  // namespace orv
