#pragma once

#include <nlohmann/json_fwd.hpp>

#include "platform/window_shell.hpp"

namespace orv {

class App;

// Texts with which the bridge itself rejects a call.
inline constexpr const char* REJECT_MALFORMED = "chamada inválida";
inline constexpr const char* REJECT_NOT_ALLOWED = "comando não permitido para esta página: ";
inline constexpr const char* REJECT_UNKNOWN = "comando desconhecido: ";
inline constexpr const char* REJECT_MISSING_ARG = "argumento ausente: ";
inline constexpr const char* REJECT_WRONG_TYPE = "argumento de tipo errado: ";

// Turns one page call into an answer: checks the message, the permission of the calling
// window and page, the command name and the arguments, then runs the command.
class Dispatcher {
 public:
  explicit Dispatcher(App& app) : app_(app) {}
  void handle(platform::BridgeCall call);

 private:
  void send_notification(const platform::BridgeCall& call, const nlohmann::ordered_json& args);

  App& app_;
};

}  // namespace orv
