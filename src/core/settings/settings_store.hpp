#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "url/url.hpp"
#include "core/settings/settings.hpp"
#include "core/settings/settings_file.hpp"

namespace orv::settings {

// The one in-memory copy of the preferences, behind one lock, mirrored to settings.json.
//
// A writer that fails part-way while holding the lock leaves the store "damaged": from then
// on the accessors answer their fixed fall-backs and writers change nothing, so a half-made
// change never reaches the disk.
class SettingsStore {
 public:
  SettingsStore(std::filesystem::path file, Settings initial)
      : file_(std::move(file)), settings_(std::move(initial)) {}

  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // The panel address, parsed; absent when none is stored, it does not parse, or the store
  // is damaged.
  std::optional<url::Url> current_server() const;
  // (chat, voice): the stored accelerators, or the defaults when absent.
  std::pair<std::string, std::string> shortcuts() const;
  bool auto_update_enabled() const;
  bool island_enabled() const;
  bool stored_member_area() const;

  bool damaged() const;
  // A copy of the record (used by tests and by rollbacks).
  Settings snapshot() const;

  // The writer pattern: take the lock; if damaged, change nothing and answer false;
  // otherwise let `edit` assign fields and, when it answers true (or returns void), write the
  // whole file before the lock is released. An exception from `edit` marks the store damaged.
  template <typename Edit>
  bool write(Edit&& edit) {
    std::lock_guard lock(mutex_);
    if (damaged_) return false;
    try {
      bool changed = true;
      if constexpr (std::is_void_v<decltype(edit(settings_))>) {
        edit(settings_);
      } else {
        changed = edit(settings_);
      }
      if (changed) save_settings(file_, settings_);
    } catch (...) {
      damaged_ = true;
      return false;
    }
    return true;
  }

  // For tests and the damaged-store paths: sets the damaged mark as a failed writer would.
  void mark_damaged();

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  mutable std::mutex mutex_;
  Settings settings_;
  bool damaged_ = false;
};

}  // namespace orv::settings
