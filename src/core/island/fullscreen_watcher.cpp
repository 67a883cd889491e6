#include "core/island/fullscreen_watcher.hpp"

#include <atomic>
#include <system_error>
#include <thread>

#include "core/app.hpp"
#include "core/island/island.hpp"

namespace orv {
namespace {

bool is_full_screen(platform::UserNotificationState state) {
  using enum platform::UserNotificationState;
  return state == Busy || state == RunningD3dFullScreen || state == PresentationMode;
}

}  // namespace

std::optional<platform::Clock::duration> FullscreenWatcher::tick() {
  std::optional<platform::Clock::duration> next;
  link_->while_open([&] {
    const auto changes = app_->services.user_state.change_count();
    const auto now = app_->services.tasks.now();
    std::atomic<bool>& requested = app_->state.island.check_requested;
    const FullscreenCheckPace::Step step = pace_.wake(changes, requested.load(), now);
    next = step.sleep;
    if (!step.check) return;
    requested.store(false);
    try {
      // The check runs later on the main thread, where the App is destroyed too: it looks at
      // the link again there before touching anything.
      shell_->post([app = app_, link = link_] {
        if (link->is_open()) check_fullscreen(*app);
      });
      pace_.checked(changes, now);
    } catch (...) {
      // A failed post is skipped; a second later the watcher tries again.
      requested.store(true);
      next = FULLSCREEN_CHECK_PERIOD;
    }
  });
  return next;
}

void FullscreenWatcher::run() {
  platform::Clock::duration sleep = FULLSCREEN_CHECK_PERIOD;
  while (link_->sleep_for(sleep)) {
    auto next = tick();
    if (!next) return;
    sleep = *next;
  }
}

void start_fullscreen_watcher(App& app) {
  IslandState& island = app.state.island;
  if (island.watcher_started.exchange(true)) return;
  FullscreenWatcher watcher(app.services.shell, app, island.watcher_link());
  if (island.start_watcher_thread) {
    island.start_watcher_thread(std::move(watcher));
  } else {
    try {
      std::thread([watcher = std::move(watcher)]() mutable { watcher.run(); }).detach();
    } catch (const std::system_error&) {
      // No thread now: the next island built tries again.
      island.watcher_started.store(false);
      return;
    }
  }
  // Each notice of a change ends the watcher's sleep (its first check is due anyway); once
  // the link is closed a notice does nothing.
  app.services.user_state.on_change([link = island.watcher_link()] { link->nudge(); });
}

void check_fullscreen(App& app) {
  platform::Window* window = app.services.shell.find_window(ISLAND_WINDOW);
  if (!window) return;
  IslandState& island = app.state.island;
  auto state = app.services.user_state.query();
  if (state && is_full_screen(*state)) {
    if (!island.hidden_for_fullscreen.exchange(true)) window->hide();
    return;
  }
  // The query failing counts as no full-screen state.
  if (island.hidden_for_fullscreen.exchange(false)) show_without_activation(*window);
  if (!window->is_visible()) return;
  place_island(app, *window);
  keep_island_on_top(*window);
}

}  // namespace orv
