#include "core/updates/update_tasks.hpp"

#include <future>
#include <memory>

#include "core/app.hpp"
#include "core/updates/update_check.hpp"
#include "core/updates/update_commands.hpp"

namespace orv {
namespace {

using namespace std::chrono_literals;

// How often a background task waiting for the main thread looks whether the App is going
// away, in which case the main thread will never answer.
constexpr auto MAIN_THREAD_POLL = 100ms;

bool is_full_screen(platform::UserNotificationState state) {
  using enum platform::UserNotificationState;
  return state == Busy || state == RunningD3dFullScreen || state == PresentationMode;
}

// Asks `question` on the main thread, where window and X queries belong, and waits for the
// answer; `fallback` when the App goes away first.
template <typename T, typename Question>
T ask_main_thread(App& app, Question question, T fallback) {
  auto& shell = app.services.shell;
  if (shell.on_main_thread()) return question();
  auto lifeline = app.state.update.lifeline();
  auto promise = std::make_shared<std::promise<T>>();
  auto answer = promise->get_future();
  shell.post([promise, question, lifeline] {
    TaskLifeline::Entry entry(*lifeline);
    if (entry) promise->set_value(question());
  });
  while (answer.wait_for(MAIN_THREAD_POLL) != std::future_status::ready) {
    if (lifeline->closed()) return fallback;
  }
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return fallback;  // the shell dropped the question
  }
}

void schedule_periodic_check(App& app, platform::Clock::duration delay) {
  auto lifeline = app.state.update.lifeline();
  app.services.tasks.spawn_after(delay, [&app, lifeline] {
    TaskLifeline::Entry entry(*lifeline);
    if (!entry) return;
    run_update_check(app, /*notify=*/false);
    // The next check is due a whole interval after this one ended.
    schedule_periodic_check(app, CHECK_INTERVAL);
  });
}

void schedule_idle_tick(App& app, int idle_checks) {
  auto lifeline = app.state.update.lifeline();
  app.services.tasks.spawn_after(IDLE_TICK, [&app, lifeline, idle_checks] {
    TaskLifeline::Entry entry(*lifeline);
    if (!entry) return;
    schedule_idle_tick(app, idle_install_tick(app, idle_checks));
  });
}

}  // namespace

bool app_in_use(App& app) {
  if (app.state.island.expanded.load()) return true;
  if (auto state = app.services.user_state.query(); state && is_full_screen(*state)) return true;
  for (platform::Window* window : app.services.shell.windows()) {
    if (window->label() != ISLAND_WINDOW && window->is_visible()) return true;
  }
  return false;
}

int idle_install_tick(App& app, int idle_checks) {
  if (!app.state.update.pending_version() || !app.state.settings.auto_update_enabled()) return 0;
  // Counts as in use when the answer never comes: installing under the user's eyes is worse
  // than waiting another tick.
  if (ask_main_thread(
          app, [&app] { return app_in_use(app); }, true))
    return 0;
  if (++idle_checks < IDLE_CHECKS_TO_INSTALL) return idle_checks;
  write_update_diagnostic(IDLE_INSTALL_LINE);
  install_or_check(app);
  return 0;
}

void start_update_tasks(App& app) {
  app.state.update.lifeline()->set_abort([&updater = app.services.updater] { updater.cancel(); });
  schedule_periodic_check(app, FIRST_CHECK_DELAY);
  schedule_idle_tick(app, 0);
}

void stop_update_tasks(App& app) {
  app.state.update.lifeline()->close();
}

}  // namespace orv
