#pragma once

// Every Linux facility in one bundle, built in the order start-up needs them: the small
// facilities first, the window shell (GTK and the web engine) last, on the main thread.

#include <memory>

#include "platform/autostart.hpp"
#include "platform/global_shortcuts.hpp"
#include "platform/notifications.hpp"
#include "platform/opener.hpp"
#include "platform/paths.hpp"
#include "support/result.hpp"
#include "platform/tasks.hpp"
#include "platform/tray.hpp"
#include "platform/user_notification_state.hpp"
#include "platform/window_geometry.hpp"
#include "platform/window_shell.hpp"

namespace orv::platform::linux_backend {

class Backend {
 public:
  // Installs the facilities that need no display: paths, opener, notifications, window
  // geometry, autostart, the task runtime and the full-screen query.
  static Result<std::unique_ptr<Backend>> create();
  ~Backend();

  // Creates the event loop, the window shell and the global shortcuts on the calling thread,
  // which becomes the main thread. Fails when no display can be opened.
  Status start_shell();

  Paths& paths() { return *paths_; }
  Opener& opener() { return *opener_; }
  Notifier& notifier() { return *notifier_; }
  Autostart& autostart() { return *autostart_; }
  TaskRuntime& tasks() { return *tasks_; }
  UserNotificationStateQuery& user_state() { return *user_state_; }
  WindowShell& shell() { return *shell_; }
  GlobalShortcuts& shortcuts() { return *shortcuts_; }
  Tray& tray() { return *tray_; }

 private:
  Backend() = default;

  std::unique_ptr<Paths> paths_;
  std::unique_ptr<Opener> opener_;
  std::unique_ptr<Notifier> notifier_;
  std::unique_ptr<WindowGeometry> geometry_;
  std::unique_ptr<Autostart> autostart_;
  std::unique_ptr<UserNotificationStateQuery> user_state_;
  // Declared last among the facilities the shell and tasks use, so they go first.
  std::unique_ptr<WindowShell> shell_;
  // Uses the shell's display connection: goes before it.
  std::unique_ptr<GlobalShortcuts> shortcuts_;
  // Built with the shell, and goes before it.
  std::unique_ptr<Tray> tray_;
  // Tasks post to the shell: the workers are joined first, while it still exists.
  std::unique_ptr<TaskRuntime> tasks_;
};

}  // namespace orv::platform::linux_backend
