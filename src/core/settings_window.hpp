#pragma once

namespace orv {

class App;

// Brings the settings window ("config") to the front, building it when there is none.
// A failure to build it is ignored.
void open_settings_window(App& app);

}  // namespace orv
