#pragma once

namespace orv {

class App;

inline constexpr int EXIT_STATUS_QUIT = 0;

// Ends the program the ordinary way: the event loop stops, and the process goes through its
// normal shutdown (windows remember their geometry, web processes end) before exiting with
// `status`. Stop signals from the system take the same path.
void quit_application(App& app, int status = EXIT_STATUS_QUIT);

}  // namespace orv
