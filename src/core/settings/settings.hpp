#pragma once

#include <optional>
#include <string>

namespace orv::settings {

inline constexpr const char* DEFAULT_SHORTCUT_CHAT = "CmdOrCtrl+Shift+Space";
inline constexpr const char* DEFAULT_SHORTCUT_VOICE = "CmdOrCtrl+Shift+Enter";

// The user's preferences. Field order is the order of the members in settings.json.
struct Settings {
  // The panel address as stored by save_server; absent until a panel is chosen.
  std::optional<std::string> server_url;
  // Absent: the default accelerator; empty: the shortcut is switched off.
  std::optional<std::string> shortcut_chat;
  std::optional<std::string> shortcut_voice;
  bool manual_updates = false;
  bool notch_off = false;
  bool member_area = false;

  bool operator==(const Settings&) const = default;
};

}  // namespace orv::settings
