#pragma once

// The panel's notch-session commands. This desktop needs no notch session, so they answer
// fixed values and keep nothing they receive.

#include "core/commands.hpp"

namespace orv {

CommandResult notch_session_request(App& app, const CallContext& context, const Args& args);
CommandResult notch_set_session(App& app, const CallContext& context, const Args& args);
CommandResult notch_logout(App& app, const CallContext& context, const Args& args);
CommandResult notch_settings(App& app, const CallContext& context, const Args& args);

}  // namespace orv
