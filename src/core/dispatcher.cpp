#include "core/dispatcher.hpp"

#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "core/commands.hpp"
#include "core/page_commands.hpp"
#include "core/text.hpp"
#include "support/json_nesting.hpp"

namespace orv {
namespace {

using json = nlohmann::ordered_json;

// Beyond this nesting a message is refused before it is parsed, so no later step walks a
// hostile depth.
constexpr int MAX_NESTING = 64;
// Names echoed in rejections are cut to at most this many bytes, at a character's boundary.
constexpr size_t MAX_ECHOED_NAME = 64;
constexpr const char* NOTIFY_COMMAND = "plugin:notification|notify";

std::string echoed(std::string_view name) {
  if (name.size() <= MAX_ECHOED_NAME) return std::string(name);
  return std::string(utf8_prefix(name, MAX_ECHOED_NAME)) + "…";
}

// Checks each declared argument; answers the rejection text, or empty when all are fine.
std::string check_args(const CommandSpec& spec, const json& args) {
  if (spec.args.empty()) return {};
  if (!args.is_object()) return std::string(REJECT_MISSING_ARG) + std::string(spec.args[0].key);
  for (const ArgSpec& arg : spec.args) {
    auto it = args.find(arg.key);
    if (it == args.end()) return std::string(REJECT_MISSING_ARG) + std::string(arg.key);
    bool right_type = arg.type == ArgType::String ? it->is_string() : it->is_boolean();
    if (!right_type) return std::string(REJECT_WRONG_TYPE) + std::string(arg.key);
  }
  return {};
}

platform::CallOutcome to_outcome(const CommandResult& result) {
  if (!result) return platform::CallOutcome::rejection(result.error());
  return platform::CallOutcome::success(result.value().dump());
}

}  // namespace

void Dispatcher::handle(platform::BridgeCall call) {
  auto reject = [&](std::string message) {
    call.reply(platform::CallOutcome::rejection(std::move(message)));
  };
  if (!json_nesting_within(call.message, MAX_NESTING)) return reject(REJECT_MALFORMED);
  json message = json::parse(call.message, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return reject(REJECT_MALFORMED);
  auto name_it = message.find("cmd");
  if (name_it == message.end() || !name_it->is_string()) return reject(REJECT_MALFORMED);
  const std::string name = name_it->get<std::string>();
  auto args_it = message.find("args");
  const json args = args_it == message.end() ? json::object() : *args_it;

  if (name == NOTIFY_COMMAND) {
    if (!app_.capabilities.allows_notification(call.window_label, call.page_url)) {
      return reject(REJECT_NOT_ALLOWED + echoed(name));
    }
    send_notification(call, args);
    return;
  }

  if (!app_.capabilities.allows_command(call.window_label, call.page_url, name)) {
    // An unknown name is granted nowhere, so it is refused here too; say which it is.
    if (!find_command(name)) return reject(REJECT_UNKNOWN + echoed(name));
    return reject(REJECT_NOT_ALLOWED + echoed(name));
  }
  const CommandSpec* spec = find_command(name);
  if (!spec) return reject(REJECT_UNKNOWN + echoed(name));
  if (std::string problem = check_args(*spec, args); !problem.empty()) return reject(problem);

  CallContext context{call.window_label, call.page_url};
  if (spec->mode == RunMode::Now) {
    call.reply(to_outcome(spec->run(app_, context, args)));
    return;
  }
  // The task may start after the App is gone: it holds the lifeline, not the App, until it
  // has entered. Dropping the reply then rejects the call.
  app_.services.tasks.spawn([lifeline = app_.lifeline(), &app = app_, spec,
                             context = std::move(context), args, reply = std::move(call.reply)] {
    TaskLifeline::Entry entry(*lifeline);
    if (entry) reply(to_outcome(spec->run(app, context, args)));
  });
}

void Dispatcher::send_notification(const platform::BridgeCall& call, const json& args) {
  if (!args.is_object() || !args.contains("title") || !args["title"].is_string()) {
    call.reply(platform::CallOutcome::rejection(std::string(REJECT_MISSING_ARG) + "title"));
    return;
  }
  std::string body;
  if (auto it = args.find("body"); it != args.end() && it->is_string()) body = *it;
  std::string url;
  if (auto it = args.find("url"); it != args.end() && it->is_string()) url = *it;
  show_page_notification(app_, args["title"].get<std::string>(), body, url);
  call.reply(platform::CallOutcome::success("null"));
}

}  // namespace orv
