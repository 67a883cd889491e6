/*
 * Turns the two JSON documents packed into the program into an AppConfig, reporting each missing
 * or mistyped required value as an error Result. Small readers fetch one text or one list by JSON
 * pointer, and the two parsers gather those results before filling in their structs. Start-up runs
 * the whole parse on a thread with a larger stack and waits for it, while the version query reads
 * a single field on the caller's own thread.
 */
#include "core/app_config.hpp"

#include <pthread.h>

#include <nlohmann/json.hpp>

#include "platform/portable/embedded.hpp"

namespace orv {
namespace {

using nlohmann::json;

// Checks presence and type before reading, because at() throws on a missing path. An empty string
// passes.
Result<std::string> text_at(const json& root, const json::json_pointer& pointer) {
  if (!root.contains(pointer) || !root.at(pointer).is_string()) {
    return make_error("configuração: falta o texto " + pointer.to_string());
  }
  return root.at(pointer).get<std::string>();
}

// An empty array is accepted, but one item that isn't a string rejects the whole list.
Result<std::vector<std::string>> texts_at(const json& root, const json::json_pointer& pointer) {
  if (!root.contains(pointer) || !root.at(pointer).is_array()) {
    return make_error("configuração: falta a lista " + pointer.to_string());
  }
  std::vector<std::string> out;
  for (const auto& item : root.at(pointer)) {
    if (!item.is_string())
      return make_error("configuração: item inválido em " + pointer.to_string());
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<Capability> parse_capability(std::string_view text) {
  // With exceptions turned off, malformed JSON comes back as a discarded value, which is not an
  // object, so the next check catches both broken text and a document of the wrong shape.
  json root = json::parse(text, nullptr, false);
  if (!root.is_object()) return make_error("capability: documento inválido");
  Capability capability;
  auto identifier = text_at(root, json::json_pointer("/identifier"));
  auto windows = texts_at(root, json::json_pointer("/windows"));
  auto remote = texts_at(root, json::json_pointer("/remote"));
  auto permissions = texts_at(root, json::json_pointer("/permissions"));
  if (!identifier) return make_error(identifier.error());
  if (!windows) return make_error(windows.error());
  if (!remote) return make_error(remote.error());
  if (!permissions) return make_error(permissions.error());
  // There is no default here: a capability must say outright whether it covers local pages.
  if (!root.contains("local") || !root["local"].is_boolean()) {
    return make_error("capability: falta \"local\"");
  }
  // Permissions are later compared as plain strings, so a misspelt one would silently match
  // nothing: an "allow-" would never grant and a "deny-" would never refuse. Stopping here brings
  // the mistake to light at start-up.
  for (const auto& permission : *permissions) {
    if (!is_known_permission(permission)) {
      return make_error("capability " + *identifier + ": permissão desconhecida: " + permission);
    }
  }
  capability.identifier = *identifier;
  capability.windows = *windows;
  capability.local = root["local"].get<bool>();
  capability.remote = *remote;
  capability.permissions = *permissions;
  return capability;
}

}  // namespace

Result<AppConfig> parse_app_config(std::string_view config_json, std::string_view capability_json) {
  json root = json::parse(config_json, nullptr, false);
  if (!root.is_object()) return make_error("configuração: documento inválido");
  AppConfig config;
  using P = json::json_pointer;
  auto name = text_at(root, P("/productName"));
  auto version = text_at(root, P("/version"));
  auto identifier = text_at(root, P("/identifier"));
  auto icons = texts_at(root, P("/bundle/icon"));
  auto schemes = texts_at(root, P("/plugins/deep-link/desktop/schemes"));
  auto endpoints = texts_at(root, P("/plugins/updater/endpoints"));
  auto pubkey = text_at(root, P("/plugins/updater/pubkey"));
  auto install_mode = text_at(root, P("/plugins/updater/windows/installMode"));
  // All eight values have been read by now. Each one that succeeded contributes a null pointer, so
  // the first non-null entry is the error reported: with both the version and the pubkey missing,
  // the message names /version. The pointers refer into the results above, which outlive the loop.
  for (const std::string* error :
       {name ? nullptr : &name.error(), version ? nullptr : &version.error(),
        identifier ? nullptr : &identifier.error(), icons ? nullptr : &icons.error(),
        schemes ? nullptr : &schemes.error(), endpoints ? nullptr : &endpoints.error(),
        pubkey ? nullptr : &pubkey.error(), install_mode ? nullptr : &install_mode.error()}) {
    if (error) return make_error(*error);
  }
  config.product_name = *name;
  config.version = *version;
  config.identifier = *identifier;
  config.icons = *icons;
  config.deep_link_schemes = *schemes;
  config.updater = UpdaterConfig{*endpoints, *pubkey, *install_mode};
  // Unlike the values above, this one is optional: without an "app" object, or without the key
  // inside it, the flag is false.
  auto global_script = root.find("app");
  config.with_global_script = global_script != root.end() && global_script->is_object() &&
                              global_script->value("withGlobalScript", false);

  auto capability = parse_capability(capability_json);
  if (!capability) return make_error(capability.error());
  config.static_capability = std::move(*capability);
  return config;
}

Result<std::string> packed_version() {
  auto config = embedded::read(embedded::config_data(), "orvvesk.conf.json");
  if (!config) return make_error("configuração embutida ausente");
  json root = json::parse(*config, nullptr, false);
  if (!root.is_object()) return make_error("configuração: documento inválido");
  return text_at(root, json::json_pointer("/version"));
}

// The job lives on this function's stack and the thread writes into it, so the function must not
// return before the join once the thread has started.
Result<AppConfig> build_app_config() {
  struct Job {
    std::optional<Result<AppConfig>> result;
  } job;
  // Captures nothing, because pthread_create takes a plain function pointer; the job comes in
  // through the argument instead.
  auto body = [](void* arg) -> void* {
    auto* job = static_cast<Job*>(arg);
    const auto& bundle = embedded::config_data();
    auto config = embedded::read(bundle, "orvvesk.conf.json");
    auto capability = embedded::read(bundle, "capabilities/default.json");
    if (!config || !capability) {
      job->result = Result<AppConfig>(make_error("configuração embutida ausente"));
    } else {
      job->result = parse_app_config(*config, *capability);
    }
    return nullptr;
  };

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // 8 shifted left by 20 bits is 8,388,608 bytes, the 8 MiB named in the error below.
  pthread_attr_setstacksize(&attributes, 8u << 20);
  pthread_t thread;
  int rc = pthread_create(&thread, &attributes, body, &job);
  pthread_attr_destroy(&attributes);
  // Without a thread there is nothing to join and the job's result is still empty, so this return
  // must come before both lines below.
  if (rc != 0) return make_error("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  // Both branches of the body set the result, so it holds a value once the join returns.
  return std::move(*job.result);
}

}  // namespace orv
