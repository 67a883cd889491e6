#pragma once

// The commands behind the main window's page scripts: opening an address outside, and the
// conversation a notification points to, kept until the user comes back to the window.

#include <string>
#include <string_view>

#include "core/commands.hpp"

namespace orv {

class App;

CommandResult open_external(App& app, const CallContext& context, const Args& args);
CommandResult remember_notification(App& app, const CallContext& context, const Args& args);

// Empties the remembered notification target.
void forget_notification_target(App& app);

// The address `text` names for the main window's notifications: resolved against the panel
// address and on the panel's server. Fails with "sem servidor", "endereço inválido" or "fora do
// servidor do Vesk".
Result<std::string> notification_target_url(App& app, std::string_view text);

// A notification a page of the main window raised. When the page gave the conversation it
// points to (`url`, may be empty) and it is on the panel's server, a click on the notification
// (where the desktop reports clicks) opens that conversation in the main window at once.
void show_page_notification(App& app, std::string_view title, std::string_view body,
                            std::string_view url);

}  // namespace orv
