#pragma once

// The full-screen watcher: one thread per App, started with the first island window, that
// asks the main thread to check whether a full-screen program or a presentation has the
// screen. When it does, and how long it sleeps in between, is `FullscreenCheckPace`'s rule:
// where the system says when something changed, it sleeps until then (or a minute); where
// not, it wakes every second. The thread does no window work itself and asks the system
// nothing but its change count.

#include <chrono>
#include <memory>
#include <optional>

#include "core/island/fullscreen_check_pace.hpp"
#include "core/island/watcher_link.hpp"
#include "platform/window_shell.hpp"

namespace orv {

class App;

class FullscreenWatcher {
 public:
  FullscreenWatcher(platform::WindowShell& shell, App& app, std::shared_ptr<WatcherLink> link)
      : shell_(&shell), app_(&app), link_(std::move(link)) {}

  // One wake-up: queues `check_fullscreen` on the main thread when one is due. Answers how
  // long to sleep before the next one, or nothing once the App is gone, after which nothing
  // is queued any more.
  std::optional<platform::Clock::duration> tick();

  // The thread's whole life: sleep, tick, and again, until the App is gone. The first sleep
  // is a second, or less when a change or a request comes first.
  void run();

 private:
  platform::WindowShell* shell_;
  App* app_;
  std::shared_ptr<WatcherLink> link_;
  FullscreenCheckPace pace_;
};

// Starts the watcher unless it already runs in this process (the `watcher_started`
// exchange); the thread is detached.
void start_fullscreen_watcher(App& app);

// On the main thread: hides the island while a full-screen program or a presentation has the
// screen and shows it again, unactivated, once that ends; while the island is shown, brings
// it back to the top centre of the primary display and on top of other windows.
void check_fullscreen(App& app);

}  // namespace orv
