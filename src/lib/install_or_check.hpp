#pragma once

namespace orv {

class App;

// The tray's "update" entry: installs the downloaded update that waits, or starts a check
// when none does.
void install_or_check(App& app);

}  // namespace orv
