#pragma once

// Reading and changing the panel address and the preferences of this computer.

#include "core/commands.hpp"

namespace orv {

inline constexpr const char* STATE_UNAVAILABLE = "estado indisponível";

CommandResult get_settings(App& app, const CallContext& context, const Args& args);
CommandResult get_server(App& app, const CallContext& context, const Args& args);
CommandResult save_server(App& app, const CallContext& context, const Args& args);
CommandResult change_server(App& app, const CallContext& context, const Args& args);
CommandResult server_switch_ready(App& app, const CallContext& context, const Args& args);
CommandResult set_autostart(App& app, const CallContext& context, const Args& args);
CommandResult set_auto_update(App& app, const CallContext& context, const Args& args);
CommandResult set_notch(App& app, const CallContext& context, const Args& args);
CommandResult open_settings(App& app, const CallContext& context, const Args& args);

// Forgets the panel address and brings the setup page to the front: shared by
// change_server and the tray's server switch.
void forget_server(App& app);

}  // namespace orv
