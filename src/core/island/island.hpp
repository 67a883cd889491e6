#pragma once

// The island: the small always-on-top window at the top centre of the primary display that
// shows the panel's "/ilha" page, collapsed to a strip or expanded with the keyboard focus.
// All of these run on the main thread.

#include <chrono>
#include <optional>
#include <string>

#include "platform/window_shell.hpp"

namespace orv {

class App;

inline constexpr const char* ISLAND_PATH = "/ilha";
inline constexpr const char* ISLAND_INIT_SCRIPT =
    "window.__ORV_VESK_DESKTOP__ = true; window.__ORV_VESK_ILHA__ = true;";
// Called on every collapse, whatever caused it; a page without the function gets nothing.
inline constexpr const char* ISLAND_COLLAPSE_CALL =
    "typeof window.__ORV_ILHA_RECOLHER__ === \"function\" && window.__ORV_ILHA_RECOLHER__()";
inline constexpr const char* ISLAND_CREATE_FAILED = "ilha: não consegui criar a janela: ";

// The URL `open_panel_path` would open for "/ilha"; empty without a panel address.
std::optional<std::string> island_url(App& app);

// Everything the island window is built with, for the page at `url`.
platform::WindowOptions island_window_options(App& app, std::string url);

// Shows the island, building it first when there is none and a panel address is stored.
void show_island(App& app);

// At start-up: shows the island, when it is switched on, once the main window's first page
// has loaded (or failed to), so building it does not slow that page down; at the latest after
// ISLAND_START_DELAY_LIMIT.
void show_island_after_first_page(App& app);
// A page load of the main window has ended; after the first, an island waiting for it is
// shown.
void first_page_loaded(App& app);
inline constexpr std::chrono::seconds ISLAND_START_DELAY_LIMIT{10};

// Stores the switch ("notch_off" is its negation), builds or destroys the window, and
// brings the tray's island entries in line. Answers `on`.
bool set_island_enabled(App& app, bool on);

// Destroys the island window and, when the switch is on, builds it again for the current
// panel address.
void rebuild_island(App& app);

// Switches between the strip and the expanded form; acts only when the form changes.
void set_island_expanded(App& app, bool expanded);

// Sets the tray's "notch-show" check mark and "notch-open" availability from the switch.
void refresh_island_menu(App& app);

// Sizes the window for its current form and puts it at the top centre of the primary
// display's work area.
void place_island(App& app, platform::Window& window);

void show_without_activation(platform::Window& window);

// Puts the island back on top of other always-on-top windows, without taking the focus.
void keep_island_on_top(platform::Window& window);

// The island web view's guards: only the panel's own origin loads inside; other top-level
// targets go to the system's browser, and new windows never open.
bool island_navigation_rule(App& app, const platform::NavigationRequest& request);
void island_new_window_rule(App& app, const std::string& url);

}  // namespace orv
