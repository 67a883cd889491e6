#pragma once

// The static configuration: identity, facility settings and the capability of the local
// pages. Fixed at build time (orvvesk.conf.json and capabilities/ are packed into the
// program) and read once at start-up.

#include <string>
#include <string_view>
#include <vector>

#include "core/capabilities.hpp"
#include "support/result.hpp"

namespace orv {

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign public key file
  std::string windows_install_mode;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  bool with_global_script = false;
  std::vector<std::string> icons;
  std::vector<std::string> deep_link_schemes;
  UpdaterConfig updater;
  Capability static_capability;
};

// Builds the configuration from its two documents.
Result<AppConfig> parse_app_config(std::string_view config_json, std::string_view capability_json);

// The version named by the configuration packed into the program, read without building the
// rest: what the program says when asked with `--version`.
Result<std::string> packed_version();

// Builds the configuration packed into the program, on a thread of its own with an 8 MiB
// stack. A failure to create that thread is reported as "unable to create thread with 8MiB
// stack".
Result<AppConfig> build_app_config();

}  // namespace orv
