#pragma once

// The command bridge of one web view. Safe by construction:
//
// - the native message handler (with reply) is registered in an isolated script world, and
//   the relay that talks to it is injected into that world in the top frame only, so neither
//   page scripts nor any frame can post to it directly (a handler in the page's own world
//   would be visible to cross-origin frames too, and the engine cannot say which frame
//   posted);
// - the page reaches the relay through the page-world script that defines
//   `window.__ORV_SHELL__` (top frame only), by DOM events carrying JSON text;
// - the window label and the page URL come from this side (the web view that delivered the
//   message), never from the message.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/linux/gobject_ptr.hpp"
#include "platform/linux/main_thread_queue.hpp"
#include "platform/window_shell.hpp"

namespace orv::platform::linux_backend {

inline constexpr const char* BRIDGE_WORLD = "orv-bridge";
inline constexpr const char* BRIDGE_HANDLER = "orvBridge";
// Messages above this size are refused before they reach the command handler.
inline constexpr std::size_t MAX_BRIDGE_MESSAGE = 16u * 1024u * 1024u;
inline constexpr const char* INVALID_MESSAGE = "mensagem inválida";
inline constexpr const char* UNANSWERED_CALL = "chamada sem resposta";

class ScriptBridge {
 public:
  struct Endpoint {
    std::string window_label;
    // The URL of the page the web view shows now.
    std::function<std::string()> page_url;
    std::function<void(BridgeCall)> deliver;
    std::shared_ptr<MainThreadQueue> main_queue;
    std::thread::id main_thread;
  };

  // Adds the two shell scripts and the message handler to `manager`. Call before any other
  // script is added, so the shell's API exists before every page or init script runs.
  ScriptBridge(WebKitUserContentManager* manager, Endpoint endpoint);
  ~ScriptBridge();
  ScriptBridge(const ScriptBridge&) = delete;
  ScriptBridge& operator=(const ScriptBridge&) = delete;

 private:
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);

  GObjectPtr<WebKitUserContentManager> manager_;
  Endpoint endpoint_;
  SignalConnection message_signal_;
};

}  // namespace orv::platform::linux_backend
