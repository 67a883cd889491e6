#include "core/settings/settings_store.hpp"

namespace orv::settings {

std::optional<url::Url> SettingsStore::current_server() const {
  std::optional<std::string> text;
  {
    std::lock_guard lock(mutex_);
    if (damaged_ || !settings_.server_url) return std::nullopt;
    text = settings_.server_url;
  }
  return url::parse(*text);
}

std::pair<std::string, std::string> SettingsStore::shortcuts() const {
  std::lock_guard lock(mutex_);
  if (damaged_) return {DEFAULT_SHORTCUT_CHAT, DEFAULT_SHORTCUT_VOICE};
  return {settings_.shortcut_chat.value_or(DEFAULT_SHORTCUT_CHAT),
          settings_.shortcut_voice.value_or(DEFAULT_SHORTCUT_VOICE)};
}

bool SettingsStore::auto_update_enabled() const {
  std::lock_guard lock(mutex_);
  return damaged_ || !settings_.manual_updates;
}

bool SettingsStore::island_enabled() const {
  std::lock_guard lock(mutex_);
  return damaged_ || !settings_.notch_off;
}

bool SettingsStore::stored_member_area() const {
  std::lock_guard lock(mutex_);
  return !damaged_ && settings_.member_area;
}

bool SettingsStore::damaged() const {
  std::lock_guard lock(mutex_);
  return damaged_;
}

Settings SettingsStore::snapshot() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

void SettingsStore::mark_damaged() {
  std::lock_guard lock(mutex_);
  damaged_ = true;
}

}  // namespace orv::settings
