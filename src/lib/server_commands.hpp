#pragma once

// Reading and changing the panel address and the preferences of this computer.

#include "lib/commands.hpp"

namespace orv {

CommandResult get_server(App& app, const CallContext& context, const Args& args);
CommandResult server_switch_ready(App& app, const CallContext& context, const Args& args);

}  // namespace orv
