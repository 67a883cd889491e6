#pragma once

// The application handle: the platform services, the static configuration, the shared
// state and the capability table, built once at start-up and passed by reference.

#include <filesystem>
#include <memory>

#include "core/browser_login/pending_login.hpp"
#include "core/island/island_state.hpp"
#include "core/app_config.hpp"
#include "core/capabilities.hpp"
#include "core/downloads.hpp"
#include "core/menu_entry_slot.hpp"
#include "core/notification_target.hpp"
#include "core/task_lifeline.hpp"
#include "core/unasked_opens.hpp"
#include "platform/autostart.hpp"
#include "platform/deep_links.hpp"
#include "platform/global_shortcuts.hpp"
#include "platform/notifications.hpp"
#include "platform/opener.hpp"
#include "platform/paths.hpp"
#include "platform/single_instance.hpp"
#include "platform/tasks.hpp"
#include "platform/tray.hpp"
#include "platform/updater.hpp"
#include "platform/user_notification_state.hpp"
#include "platform/window_shell.hpp"
#include "core/settings/settings_store.hpp"
#include "core/updates/update_state.hpp"

namespace orv {

class Dispatcher;

struct Services {
  platform::WindowShell& shell;
  platform::Paths& paths;
  platform::Autostart& autostart;
  platform::TaskRuntime& tasks;
  platform::Opener& opener;
  platform::Notifier& notifier;
  platform::UserNotificationStateQuery& user_state;
  platform::GlobalShortcuts& shortcuts;
  platform::Updater& updater;
  platform::Tray& tray;
  // Present once installed. The single instance's release() must run before the program
  // starts its own replacement (an update's restart).
  platform::DeepLinks* deep_links = nullptr;
  platform::SingleInstance* single_instance = nullptr;
};

// The shared state: independent parts, each behind its own lock.
struct AppState {
  AppState(std::filesystem::path settings_file, settings::Settings initial)
      : settings(std::move(settings_file), std::move(initial)) {}
  settings::SettingsStore settings;
  NotificationTargetSlot notification_target;
  DownloadTable downloads;
  IslandState island;
  browser_login::PendingLoginSlot pending_login;
  UnaskedOpenLimit unasked_opens;
  UpdateState update;
  // The tray's "autostart" entry.
  MenuEntrySlot autostart_entry;
};

inline constexpr const char* MAIN_WINDOW = "main";
inline constexpr const char* SETTINGS_WINDOW = "config";
inline constexpr const char* ISLAND_WINDOW = "ilha";

class App {
 public:
  App(Services services, AppConfig config, std::filesystem::path settings_file);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Services services;
  const AppConfig config;
  AppState state;
  CapabilityTable capabilities;

  Dispatcher& dispatcher() { return *dispatcher_; }

  platform::Window* main_window() { return services.shell.find_window(MAIN_WINDOW); }

  // Entered by work that reaches the App later, from the task runtime or the main-thread
  // queue (a page call answered in the background, a second start); closed as the App begins
  // to go away, so such work that starts afterwards leaves it alone.
  const std::shared_ptr<TaskLifeline>& lifeline() const { return lifeline_; }

 private:
  std::shared_ptr<TaskLifeline> lifeline_ = std::make_shared<TaskLifeline>();
  std::unique_ptr<Dispatcher> dispatcher_;
};

// Where settings.json lives: the configuration folder, created on the way when missing.
// Fails with "pasta de config do app" when the platform cannot name the folder.
Result<std::filesystem::path> settings_path(const platform::Paths& paths);

// Brings the main window to the front: show, restore, focus; each step is tried even when
// an earlier one fails. Does nothing when there is no main window.
void show_main_window(App& app);

// Installs the window-event handler and the call handler, then runs the rest of the setup
// hook (the settings were loaded when the App was built): grants the panel's capabilities,
// installs the default window icon, builds the main window, the tray menu, the island and the
// tray icon, starts the deep links and registers the global shortcuts. A failure ends
// start-up.
Status run_setup(App& app);

}  // namespace orv
