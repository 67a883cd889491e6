#pragma once

// The command bridge of one web view, over the runtime's message channel:
//
// - the page-facing API (the shared shell_api.js) and the relay (js/bridge_relay.js) run in
//   the top document only; the runtime's WebMessageReceived of the view carries only the top
//   document's messages (frames' go to their own frame objects, which the shell does not
//   listen to), and a message whose sender is not the document the view shows is dropped;
// - the window label and the page URL come from this side (the view's own Source), never
//   from the message; messages above MAX_BRIDGE_MESSAGE are refused;
// - an answer is posted only while the document that asked is still the one shown.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/window_shell.hpp"
#include "platform/windows/message_loop.hpp"

namespace orv::platform::windows_backend {

inline constexpr std::size_t MAX_BRIDGE_MESSAGE = 16u * 1024u * 1024u;
inline constexpr const char* INVALID_MESSAGE = "mensagem inválida";
inline constexpr const char* UNANSWERED_CALL = "chamada sem resposta";

// The scripts the bridge needs at the start of every top document, in order, before any
// other script: each already limited to the top document.
std::vector<std::string> bridge_scripts();

// A script run in every frame made to run in the top document only.
std::string top_document_only(const std::string& source);

class ScriptBridge {
 public:
  struct Endpoint {
    std::string window_label;
    std::function<void(BridgeCall)> deliver;
    // Posts an answer's JSON to the page if the document numbered `document` is still shown.
    // UI thread.
    std::function<void(std::uint64_t document, const std::string& json)> answer;
    std::shared_ptr<MainThreadQueue> main_queue;
    std::thread::id main_thread;
  };

  explicit ScriptBridge(Endpoint endpoint) : endpoint_(std::move(endpoint)) {}

  // A message from the top document numbered `document`, which the view shows at `page_url`.
  void on_message(const std::string& text, const std::string& page_url, std::uint64_t document);

 private:
  Endpoint endpoint_;
};

// The answer the relay reads, as JSON text (exposed for tests).
std::string answer_json(const std::string& id, const CallOutcome& outcome);

}  // namespace orv::platform::windows_backend
