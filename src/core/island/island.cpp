// The island's operations: its switch, its rebuild after the panel address changed, its two
// forms and the tray entries that follow the switch.

#include "core/island/island.hpp"

#include "core/app.hpp"

namespace orv {

bool set_island_enabled(App& app, bool on) {
  // The settings lock is held only for the store; windows are built or destroyed after it
  // is released. A damaged store keeps nothing, but the window still follows the switch.
  app.state.settings.write([on](settings::Settings& settings) { settings.notch_off = !on; });
  if (on) {
    show_island(app);
  } else if (platform::Window* window = app.services.shell.find_window(ISLAND_WINDOW)) {
    window->close();
  }
  refresh_island_menu(app);
  return on;
}

void rebuild_island(App& app) {
  if (platform::Window* window = app.services.shell.find_window(ISLAND_WINDOW)) window->close();
  if (app.state.settings.island_enabled()) show_island(app);
}

void set_island_expanded(App& app, bool expanded) {
  platform::Window* window = app.services.shell.find_window(ISLAND_WINDOW);
  if (!window) return;
  if (app.state.island.expanded.exchange(expanded) == expanded) return;
  place_island(app, *window);
  if (expanded) {
    window->focus();
  } else {
    window->eval(ISLAND_COLLAPSE_CALL);
  }
}

void refresh_island_menu(App& app) {
  const bool on = app.state.settings.island_enabled();
  app.state.island.update_menu_entries([on](IslandMenuEntries& entries) {
    if (entries.show) entries.show->set_checked(on);
    if (entries.open) entries.open->set_enabled(on);
  });
}

}  // namespace orv
