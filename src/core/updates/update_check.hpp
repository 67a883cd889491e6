#pragma once

// The check routine every path that looks for an update shares: asks the updater facility,
// keeps a downloaded update pending, and tells the user through the tray entry, notifications
// and diagnostic lines.

#include <string>

namespace orv {

class App;

struct CheckOutcome {
  enum class Kind { UpToDate, Ready, Failed, Busy };
  Kind kind;
  std::string text;  // the running version, the pending version, or the error text
};

// Runs on the background runtime; may take as long as the network needs. `notify` is true for
// checks the user started: only they tell about "up to date" and failures by notification.
CheckOutcome run_update_check(App& app, bool notify);

// Sets the tray entry's text; the entry itself is changed on the main thread.
void set_update_entry_text(App& app, std::string text);

// One diagnostic line on standard error.
void write_update_diagnostic(const std::string& line);

}  // namespace orv
