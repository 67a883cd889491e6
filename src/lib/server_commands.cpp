#include "lib/server_commands.hpp"

#include "lib/app.hpp"
#include "platform/url.hpp"

namespace orv {

CommandResult get_server(App& app, const CallContext&, const Args&) {
  auto panel = app.state.settings.current_server();
  if (!panel) return nlohmann::json(nullptr);
  return nlohmann::json(std::string(panel->href()));
}

CommandResult server_switch_ready(App&, const CallContext&, const Args&) {
  return nlohmann::json(nullptr);
}

}  // namespace orv
