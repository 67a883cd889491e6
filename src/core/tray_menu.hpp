#pragma once

// The tray icon and its menu, and the application menu a panel page pops up over the main
// window. Both menus report their clicks to handle_menu_event (menu_events.hpp).

#include <string>
#include <vector>

#include "core/commands.hpp"
#include "platform/menu.hpp"
#include "support/result.hpp"

namespace orv {

class App;

inline constexpr const char* TRAY_ICON_ID = "main";
inline constexpr const char* TRAY_TOOLTIP = "Orv Vesk";

// Entry ids, shared by both menus.
namespace menu_id {
inline constexpr const char* OPEN = "open";
inline constexpr const char* NEW = "new";
inline constexpr const char* VOICE = "voice";
inline constexpr const char* SETTINGS = "settings";
inline constexpr const char* SERVER = "server";
inline constexpr const char* AUTOSTART = "autostart";
inline constexpr const char* UPDATE = "update";
inline constexpr const char* NOTCH_OPEN = "notch-open";
inline constexpr const char* NOTCH_SHOW = "notch-show";
inline constexpr const char* RELOAD = "reload";
inline constexpr const char* QUIT = "quit";
}  // namespace menu_id

inline constexpr const char* UPDATE_ENTRY_IDLE_TEXT = "Procurar atualização";

// The tray's menu, top to bottom, with the autostart entry checked as given.
std::vector<platform::MenuItem> tray_menu(bool autostart_on);
// The application menu, built anew for each pop-up.
std::vector<platform::MenuItem> app_menu();

// Whether the program starts at sign-in, as the autostart facility tells; off when it cannot.
bool autostart_state(App& app);

// Builds the tray's menu and registers its live entries: the island's two with the island,
// "update" with the updates, "autostart" in the shared state. Fails start-up on error.
Status build_tray_menu(App& app, bool autostart_on);

// Puts the icon in the tray and connects both menus and the icon's click to the application.
// Fails start-up on error.
Status create_tray_icon(App& app);

// Command: pops the application menu up at the pointer over the calling window.
CommandResult show_app_menu(App& app, const CallContext& context, const Args& args);

}  // namespace orv
