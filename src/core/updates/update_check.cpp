#include "core/updates/update_check.hpp"

#include <cstdio>

#include "core/app.hpp"
#include "core/notification_text.hpp"
#include "core/updates/update_texts.hpp"

namespace orv {

std::string server_text(std::string_view text) {
  return shorten_notification_text(text, MAX_SERVER_TEXT);
}

void write_update_diagnostic(const std::string& line) {
  // One call per line, so lines of different threads never interleave.
  std::fprintf(stderr, "%s\n", line.c_str());
}

void set_update_entry_text(App& app, std::string text) {
  UpdateState& state = app.state.update;
  state.record_entry_text(std::move(text));
  app.services.shell.post([&state, lifeline = state.lifeline()] {
    TaskLifeline::Entry entry(*lifeline);
    if (entry) state.apply_entry_text();
  });
}

CheckOutcome run_update_check(App& app, bool notify) {
  using Kind = CheckOutcome::Kind;
  UpdateState& state = app.state.update;
  {
    std::lock_guard checking(state.checking_mutex);
    if (state.checking) return {Kind::Busy, {}};
    {
      std::lock_guard pending(state.pending_mutex);
      if (state.pending_update) return {Kind::Ready, state.pending_update->version};
    }
    state.checking = true;
  }

  set_update_entry_text(app, TRAY_CHECKING);
  auto result = app.services.updater.check();
  // A download is stored in the same step that ends the check: a check_updates waiting for
  // this one finds either `checking` or the update, never neither.
  std::string version;
  {
    std::lock_guard checking(state.checking_mutex);
    if (result && result->has_value()) {
      platform::DownloadedUpdate& downloaded = **result;
      version = server_text(downloaded.release.version);
      std::lock_guard pending(state.pending_mutex);
      state.pending_update = PendingUpdate{version, std::move(downloaded)};
    }
    state.checking = false;
  }
  // The program is ending: a check cut short says nothing.
  if (state.lifeline()->closed()) return {Kind::Failed, result ? std::string() : result.error()};

  const std::string& running = app.config.version;
  if (!result) {
    const std::string error = server_text(result.error());
    set_update_entry_text(app, TRAY_CHECK);
    write_update_diagnostic(DIAGNOSTIC_PREFIX + error);
    if (notify) app.services.notifier.notify(CHECK_FAILED_TITLE, error);
    return {Kind::Failed, error};
  }
  if (!result->has_value()) {
    set_update_entry_text(app, TRAY_CHECK);
    if (notify) app.services.notifier.notify(UP_TO_DATE_TITLE, up_to_date_body(running));
    return {Kind::UpToDate, running};
  }

  write_update_diagnostic(downloaded_line(version));
  set_update_entry_text(app, tray_restart_text(version));
  app.services.notifier.notify(READY_TITLE,
                               ready_body(version, app.state.settings.auto_update_enabled()));
  return {Kind::Ready, version};
}

}  // namespace orv
