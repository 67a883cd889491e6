#include "core/notch_commands.hpp"

#include "core/app.hpp"

namespace orv {

CommandResult notch_session_request(App&, const CallContext&, const Args&) {
  // Member order matters to the panel: "needed" first.
  return nlohmann::ordered_json::parse(R"({"needed":false,"deviceName":""})");
}

CommandResult notch_set_session(App& app, const CallContext&, const Args&) {
  // The token and role are dropped here: never stored, logged or passed on.
  if (!app.state.settings.current_server()) return make_error("sem servidor");
  return nlohmann::ordered_json(nullptr);
}

CommandResult notch_logout(App&, const CallContext&, const Args&) {
  return nlohmann::ordered_json(nullptr);
}

CommandResult notch_settings(App&, const CallContext&, const Args&) {
  return nlohmann::ordered_json(nullptr);
}

}  // namespace orv
