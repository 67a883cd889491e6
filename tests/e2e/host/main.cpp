// orvvesk as its own main() builds it, with one door for end-to-end tests: each line on
// standard input, a JSON object {"window": label, "script": text}, is evaluated in the page
// that window shows. The local pages load no test harness of their own; this is how a test
// calls a command from them, through the same bridge and permission checks the pages use.

#include <glib.h>

#include <cstdlib>
#include <iostream>

#include <nlohmann/json.hpp>

#include "lib/app.hpp"
#include "platform/linux/backend.hpp"

namespace {

gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer data) {
  auto& app = *static_cast<orv::App*>(data);
  gchar* line = nullptr;
  gsize length = 0;
  const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
  if (status == G_IO_STATUS_NORMAL && line != nullptr) {
    auto request = nlohmann::json::parse(std::string_view(line, length), nullptr, false);
    if (request.is_object() && request["window"].is_string() && request["script"].is_string()) {
      if (auto* window = app.services.shell.find_window(request["window"].get<std::string>())) {
        window->eval(request["script"].get<std::string>());
      }
    }
  }
  g_free(line);
  const bool open = status != G_IO_STATUS_EOF && status != G_IO_STATUS_ERROR &&
                    !(condition & (G_IO_HUP | G_IO_ERR));
  return open ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace

int main() {
  using orv::platform::linux_backend::Backend;

  auto backend = Backend::create();
  if (!backend) {
    std::cerr << backend.error() << '\n';
    return EXIT_FAILURE;
  }
  Backend& platform = **backend;
  auto config = orv::build_app_config();
  if (!config) {
    std::cerr << config.error() << '\n';
    return 101;
  }
  if (auto shell = platform.start_shell(); !shell) {
    std::cerr << "erro ao iniciar o Orv Vesk: " << shell.error() << '\n';
    return EXIT_FAILURE;
  }
  auto settings_file = orv::settings_path(platform.paths());
  if (!settings_file) {
    std::cerr << settings_file.error() << '\n';
    return EXIT_FAILURE;
  }
  orv::App app(orv::Services{platform.shell(), platform.paths(), platform.autostart(),
                             platform.tasks(), platform.opener(), platform.notifier(),
                             platform.user_state(), platform.shortcuts()},
               std::move(config).value(), *settings_file);
  if (auto setup = orv::run_setup(app); !setup) {
    std::cerr << "erro ao iniciar o Orv Vesk: " << setup.error() << '\n';
    return EXIT_FAILURE;
  }
  GIOChannel* input = g_io_channel_unix_new(0);
  // The watch keeps its own reference to the channel.
  g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, &app);
  g_io_channel_unref(input);
  return platform.shell().run();
}
