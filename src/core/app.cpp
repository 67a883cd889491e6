#include "core/app.hpp"

#include <iostream>

#include "core/island/island.hpp"
#include "core/deep_links.hpp"
#include "core/default_icon.hpp"
#include "core/dispatcher.hpp"
#include "core/main_window.hpp"
#include "core/shortcuts.hpp"
#include "core/tray_menu.hpp"
#include "url/url.hpp"
#include "core/updates/update_tasks.hpp"

namespace orv {

App::App(Services services, AppConfig config, std::filesystem::path settings_file)
    : services(services),
      config(std::move(config)),
      state(settings_file, settings::load_settings(settings_file)),
      capabilities(services.shell.local_origin()),
      dispatcher_(std::make_unique<Dispatcher>(*this)) {}

App::~App() {
  // Presses must not reach an App that is gone.
  (void)services.shortcuts.unregister_all();
  // Background update work may still hold on to this App: end it first.
  stop_update_tasks(*this);
  // Then the rest: waits for a background page call that is still running.
  lifeline_->close();
  // The shell outlives the application, and destroying a window makes the engine emit signals
  // (a load cut short, focus changes) into handlers that hold this object. Disconnect the
  // shell's hooks, then close the windows while everything they reach still exists.
  services.shell.set_window_event_handler({});
  services.shell.set_call_handler({});
  services.tray.set_menu_handler({});
  services.tray.set_click_handler({});
  for (platform::Window* window : services.shell.windows()) window->close();
}

Result<std::filesystem::path> settings_path(const platform::Paths& paths) {
  auto folder = paths.config_dir();
  if (!folder) return make_error("pasta de config do app: " + folder.error());
  std::error_code ignored;
  std::filesystem::create_directories(*folder, ignored);
  return *folder / settings::SETTINGS_FILE_NAME;
}

void show_main_window(App& app) {
  platform::Window* window = app.main_window();
  if (!window) return;
  window->show();
  window->unminimize();
  window->focus();
}

namespace {

// The main window regained the focus: open the conversation of the last notification if it
// is recent enough. The slot is emptied either way, so it opens at most once.
void open_remembered_target(App& app) {
  auto target = app.state.notification_target.take();
  if (!target) return;
  if (app.services.tasks.now() - target->remembered_at < NOTIFICATION_TARGET_MAX_AGE) {
    navigate_main_window(app, target->url);
  }
}

platform::CloseResponse on_window_event(App& app, platform::Window& window,
                                        platform::WindowEvent event) {
  const bool is_main = window.label() == MAIN_WINDOW;
  switch (event) {
    case platform::WindowEvent::CloseRequested:
      if (!is_main) return platform::CloseResponse::Allow;
      // Closing the main window only hides it: the tray, the island and the background
      // work go on. Without any tray to bring it back from, it is minimised instead.
      if (app.services.tray.host_missing()) {
        window.minimize();
      } else {
        window.hide();
      }
      return platform::CloseResponse::Prevent;
    case platform::WindowEvent::FocusIn:
      if (is_main) open_remembered_target(app);
      break;
    case platform::WindowEvent::FocusOut:
      // A click anywhere outside an expanded island puts it back into its strip.
      if (window.label() == ISLAND_WINDOW && app.state.island.expanded.load()) {
        set_island_expanded(app, false);
      }
      break;
    case platform::WindowEvent::Destroyed:
      break;
  }
  return platform::CloseResponse::Allow;
}

}  // namespace

Status run_setup(App& app) {
  app.services.shell.set_window_event_handler(
      [&app](platform::Window& window, platform::WindowEvent event) {
        return on_window_event(app, window, event);
      });
  app.services.shell.set_call_handler(
      [&app](platform::BridgeCall call) { app.dispatcher().handle(std::move(call)); });

  if (auto added = app.capabilities.add(app.config.static_capability); !added) {
    return make_error(added.error());
  }
  if (auto panel = app.state.settings.current_server()) {
    grant_remote_capabilities(app.capabilities, *panel);
  }
  if (auto icon = install_default_icon(app); !icon) return icon;
  if (auto created = create_main_window(app); !created) return created;
  if (auto menu = build_tray_menu(app, autostart_state(app)); !menu) return menu;
  refresh_island_menu(app);
  show_island_after_first_page(app);
  start_update_tasks(app);
  if (auto tray = create_tray_icon(app); !tray) return tray;
  start_deep_links(app);
  // Last: a shortcut the system refuses is reported on standard error and never stops
  // start-up.
  (void)register_shortcuts(app);
  return Status::success();
}

}  // namespace orv
