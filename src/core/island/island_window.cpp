// The island window: what it is built with, how it is shown, and what may load in it.

#include <iostream>

#include "core/app.hpp"
#include "core/external_open.hpp"
#include "core/island/fullscreen_watcher.hpp"
#include "core/island/island.hpp"
#include "core/island/island_geometry.hpp"
#include "core/main_window.hpp"
#include "core/server_address.hpp"
#include "url/url.hpp"

namespace orv {

std::optional<std::string> island_url(App& app) {
  return panel_path_url(app, ISLAND_PATH);
}

platform::WindowOptions island_window_options(App& app, std::string url) {
  platform::WindowOptions options;
  options.label = ISLAND_WINDOW;
  options.title = "Orv Vesk";
  options.inner_size = ISLAND_COLLAPSED_SIZE;
  options.url = std::move(url);
  // Built hidden and shown right after, without activation, once it sits in its place.
  options.visible = false;
  options.resizable = false;
  options.minimizable = false;
  options.maximizable = false;
  options.decorations = false;
  options.shadow = false;
  options.transparent = true;
  options.always_on_top = true;
  options.pinned_top_centre = true;
  options.skip_taskbar = true;
  options.focus = false;
  options.init_scripts.push_back({ISLAND_INIT_SCRIPT, platform::ScriptFrames::TopOnly});
  options.handlers.navigation = [&app](const platform::NavigationRequest& request) {
    return island_navigation_rule(app, request);
  };
  options.handlers.new_window = [&app](const std::string& target) {
    island_new_window_rule(app, target);
  };
  return options;
}

void show_without_activation(platform::Window& window) {
  window.show_without_activation();
}

void keep_island_on_top(platform::Window& window) {
  // The shell's unactivated show of an always-on-top window also puts it back over newer
  // always-on-top windows; on a shown window it changes neither visibility nor focus, and
  // costs nothing while nothing was stacked over it.
  window.show_without_activation();
}

void show_island(App& app) {
  platform::WindowShell& shell = app.services.shell;
  if (platform::Window* existing = shell.find_window(ISLAND_WINDOW)) {
    show_without_activation(*existing);
    return;
  }
  // No panel address, or "/ilha" does not join it: there is no island.
  auto url = island_url(app);
  if (!url) return;
  auto built = shell.create_window(island_window_options(app, std::move(*url)));
  if (!built) {
    std::cerr << ISLAND_CREATE_FAILED << built.error() << '\n';
    return;
  }
  platform::Window& window = **built;
  app.state.island.expanded.store(false);
  place_island(app, window);
  show_without_activation(window);
  app.state.island.request_check();
  start_fullscreen_watcher(app);
}

namespace {

void show_waiting_island(App& app) {
  if (!app.state.island.waiting_for_first_page.exchange(false)) return;
  // The switch may have changed meanwhile; turning it on has already built the island.
  if (app.state.settings.island_enabled()) show_island(app);
}

}  // namespace

void show_island_after_first_page(App& app) {
  if (!app.state.settings.island_enabled()) return;
  IslandState& island = app.state.island;
  if (app.services.shell.find_window(MAIN_WINDOW) == nullptr || island.first_page_loaded.load()) {
    return show_island(app);
  }
  island.waiting_for_first_page.store(true);
  // A page that never finishes loading must not keep the island away.
  auto link = island.watcher_link();
  platform::WindowShell* shell = &app.services.shell;
  app.services.tasks.spawn_after(ISLAND_START_DELAY_LIMIT, [&app, link, shell] {
    link->while_open([&] {
      shell->post([&app, link] {
        if (link->is_open()) show_waiting_island(app);
      });
    });
  });
}

void first_page_loaded(App& app) {
  app.state.island.first_page_loaded.store(true);
  show_waiting_island(app);
}

bool island_navigation_rule(App& app, const platform::NavigationRequest& request) {
  auto panel = app.state.settings.current_server();
  auto target = url::parse(request.url);
  if (panel && target && same_panel_server(*panel, *target)) return true;
  open_refused_navigation(app, request);
  return false;
}

void island_new_window_rule(App& app, const std::string& url) {
  (void)open_external_url(app.services.opener, url);
}

}  // namespace orv
