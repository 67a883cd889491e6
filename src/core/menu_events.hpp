#pragma once

// What a click on an entry of the tray menu or the application menu does.

#include <string_view>

namespace orv {

class App;

// Runs the action of the entry `id`; an id of no entry does nothing.
void handle_menu_event(App& app, std::string_view id);

// Switches launch at sign-in over and sets the tray's check to what the autostart facility
// reports afterwards.
void toggle_autostart(App& app);

// Sets the tray's autostart check mark; nothing before the tray exists.
void set_autostart_check(App& app, bool on);

}  // namespace orv
