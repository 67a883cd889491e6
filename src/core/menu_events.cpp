#include "core/menu_events.hpp"

#include <array>
#include <utility>

#include "core/island/island.hpp"
#include "core/app.hpp"
#include "core/main_window.hpp"
#include "core/quit.hpp"
#include "core/server_commands.hpp"
#include "core/settings_window.hpp"
#include "core/tray_menu.hpp"
#include "core/updates/update_commands.hpp"

namespace orv {
namespace {

void open_island_expanded(App& app) {
  if (!app.state.settings.island_enabled()) set_island_enabled(app, true);
  if (platform::Window* island = app.services.shell.find_window(ISLAND_WINDOW)) {
    show_without_activation(*island);
  }
  set_island_expanded(app, true);
}

void reload_main_page(App& app) {
  if (platform::Window* window = app.main_window()) window->eval("location.reload()");
}

using Action = void (*)(App&);

const std::array<std::pair<std::string_view, Action>, 11> ACTIONS{{
    {menu_id::OPEN, show_main_window},
    {menu_id::NEW, [](App& app) { open_panel_path(app, "/chat"); }},
    {menu_id::VOICE, [](App& app) { open_panel_path(app, "/chat?voz=1"); }},
    {menu_id::SETTINGS, open_settings_window},
    {menu_id::SERVER, forget_server},
    {menu_id::AUTOSTART, toggle_autostart},
    {menu_id::UPDATE, install_or_check},
    {menu_id::NOTCH_OPEN, open_island_expanded},
    {menu_id::NOTCH_SHOW,
     [](App& app) { set_island_enabled(app, !app.state.settings.island_enabled()); }},
    {menu_id::RELOAD, reload_main_page},
    {menu_id::QUIT, [](App& app) { quit_application(app); }},
}};

}  // namespace

void handle_menu_event(App& app, std::string_view id) {
  for (const auto& [entry, action] : ACTIONS) {
    if (entry == id) return action(app);
  }
}

void toggle_autostart(App& app) {
  platform::Autostart& autostart = app.services.autostart;
  auto before = autostart.is_enabled();
  const bool target = !(before && *before);
  // A switch that fails is not reported: the read-back below shows what really happened.
  (void)(target ? autostart.enable() : autostart.disable());
  auto after = autostart.is_enabled();
  set_autostart_check(app, after ? *after : target);
}

void set_autostart_check(App& app, bool on) {
  if (auto entry = app.state.autostart_entry.get()) entry->set_checked(on);
}

}  // namespace orv
