#pragma once

// The check routine every path that looks for an update shares: asks the updater facility,
// keeps a downloaded update pending, and tells the user through the tray entry, notifications
// and diagnostic lines.

#include <cstddef>
#include <string>
#include <string_view>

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

// Text that came from the update server (a version, an error naming a date or a redirect
// target), made fit for a notification and a one-line diagnostic: valid UTF-8, no control
// characters or line breaks, at most MAX_SERVER_TEXT characters.
inline constexpr std::size_t MAX_SERVER_TEXT = 300;
std::string server_text(std::string_view text);

}  // namespace orv
