/*
 * Turns the command line into PanelOptions, starting from the defaults and overwriting them from
 * left to right. The first bad argument ends parsing with a message, so callers get either
 * complete options or an error.
 */
#include "panel_options.hpp"

#include <charconv>

namespace orv::panel {

namespace {

Result<std::uint16_t> parse_port(const std::string& text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Each test catches a different input: ec a leading sign or a number too big for unsigned, ptr
  // trailing text as in "80x", and the limit a value such as 70000. Zero is accepted and asks for
  // a free port.
  if (text.empty() || ec != std::errc() || ptr != end || value > 65535) {
    return make_error("porta inválida: " + text);
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

const char* panel_usage() {
  return "uso: orvvesk-panel [--host 127.0.0.1] [--port N] [--port-file ARQUIVO] "
         "[--log ARQUIVO] [--www PASTA]\n"
         "  --port 0 escolhe uma porta livre e a escreve em --port-file\n";
}

Result<PanelOptions> parse_panel_options(const std::vector<std::string>& args,
                                         std::string default_www_dir) {
  PanelOptions options;
  options.www_dir = std::move(default_www_dir);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "--help" || name == "-h") {
      // Parsing goes on after this, so "--help --nada" still reports the unknown option.
      options.show_help = true;
      continue;
    }
    std::string* text_target = nullptr;
    if (name == "--host") text_target = &options.host;
    if (name == "--port-file") text_target = &options.port_file;
    if (name == "--log") text_target = &options.log_file;
    if (name == "--www") text_target = &options.www_dir;
    if (text_target == nullptr && name != "--port") {
      return make_error("opção desconhecida: " + name);
    }
    if (i + 1 >= args.size()) return make_error("falta o valor de " + name);
    // The next argument is taken as the value whatever it looks like: "--host --port" sets the
    // host to "--port". A repeated option keeps its last value.
    const std::string& value = args[++i];
    if (text_target != nullptr) {
      *text_target = value;
      continue;
    }
    auto port = parse_port(value);
    if (!port) return make_error(port.error());
    options.port = *port;
  }
  if (options.host.empty()) return make_error("--host vazio");
  return options;
}

}  // namespace orv::panel
