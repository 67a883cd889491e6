#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace orv::panel {

struct PanelOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 8787;
  std::string port_file;  // empty: the port is only printed
  std::string log_file;   // empty: requests are not logged
  std::string www_dir;    // folder of the pages, scripts and styles
  bool show_help = false;
};

// Reads `orvvesk-panel [--host H] [--port N] [--port-file F] [--log F] [--www DIR]`.
// `args` excludes the program name.
Result<PanelOptions> parse_panel_options(const std::vector<std::string>& args,
                                         std::string default_www_dir);

const char* panel_usage();

}  // namespace orv::panel
