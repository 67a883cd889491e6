#include "core/updates/update_commands.hpp"

#include "core/app.hpp"
#include "core/updates/update_check.hpp"
#include "core/updates/update_texts.hpp"

namespace orv {
namespace {

using json = nlohmann::ordered_json;

json answer(const std::string& message, const std::optional<std::string>& ready) {
  json out;
  out["message"] = message;
  out["ready"] = ready ? json(*ready) : json(nullptr);
  return out;
}

json answer_for(const CheckOutcome& outcome) {
  switch (outcome.kind) {
    case CheckOutcome::Kind::UpToDate:
      return answer(answer_up_to_date(outcome.text), std::nullopt);
    case CheckOutcome::Kind::Ready:
      return answer(answer_ready(outcome.text), outcome.text);
    case CheckOutcome::Kind::Failed:
      return answer(answer_failed(outcome.text), std::nullopt);
    case CheckOutcome::Kind::Busy:
      break;
  }
  return answer(ANSWER_BUSY, std::nullopt);
}

// The installed version starts once this process has ended the normal way.
void restart_into_update(App& app) {
  app.services.updater.restart_on_exit();
  platform::WindowShell& shell = app.services.shell;
  shell.post([&shell] { shell.exit(0); });
}

}  // namespace

CommandResult check_updates(App& app, const CallContext&, const Args&) {
  UpdateState& state = app.state.update;
  TaskLifeline::Entry entry(*state.lifeline());
  if (!entry) return answer(ANSWER_BUSY, std::nullopt);
  if (auto version = state.pending_version())
    return answer_for({CheckOutcome::Kind::Ready, *version});

  // A check already running (the periodic one, or an earlier press) gets time to finish.
  for (int step = 0; step < CHECK_WAIT_STEPS && state.is_checking(); ++step) {
    if (state.lifeline()->closed()) return answer(ANSWER_BUSY, std::nullopt);
    app.services.tasks.sleep_for(CHECK_WAIT_STEP);
  }
  if (auto version = state.pending_version())
    return answer_for({CheckOutcome::Kind::Ready, *version});
  return answer_for(run_update_check(app, /*notify=*/true));
}

CommandResult install_update(App& app, const CallContext&, const Args&) {
  auto pending = app.state.update.take_pending();
  if (!pending) return make_error(NOTHING_TO_INSTALL);
  if (auto installed = app.services.updater.install(pending->release); !installed) {
    const std::string error = server_text(installed.error());
    write_update_diagnostic(DIAGNOSTIC_PREFIX + error);
    return make_error(install_failed(error));
  }
  restart_into_update(app);
  return json(nullptr);
}

void install_or_check(App& app) {
  auto pending = app.state.update.take_pending();
  if (!pending) {
    auto lifeline = app.state.update.lifeline();
    app.services.tasks.spawn([&app, lifeline] {
      TaskLifeline::Entry entry(*lifeline);
      if (entry) run_update_check(app, /*notify=*/true);
    });
    return;
  }
  if (auto installed = app.services.updater.install(pending->release); !installed) {
    const std::string error = server_text(installed.error());
    write_update_diagnostic(DIAGNOSTIC_PREFIX + error);
    app.services.notifier.notify(INSTALL_FAILED_TITLE, error);
    return;
  }
  restart_into_update(app);
}

}  // namespace orv
