// Process entry: installs the Linux facilities, builds the configuration, starts the event
// loop and hands everything to the core.

#include <cstdlib>
#include <iostream>

#include "lib/app.hpp"
#include "platform/linux/backend.hpp"

namespace {

constexpr const char* STARTUP_FAILED = "erro ao iniciar o Orv Vesk: ";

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
    return config.error() == "unable to create thread with 8MiB stack" ? EXIT_FAILURE : 101;
  }

  if (auto shell = platform.start_shell(); !shell) {
    std::cerr << STARTUP_FAILED << shell.error() << '\n';
    return EXIT_FAILURE;
  }

  auto settings_file = orv::settings_path(platform.paths());
  if (!settings_file) {
    std::cerr << settings_file.error() << '\n';
    return EXIT_FAILURE;
  }
  orv::App app(
      orv::Services{platform.shell(), platform.paths(), platform.autostart(), platform.tasks(),
                    platform.opener(), platform.notifier(), platform.user_state(), platform.tray()},
      std::move(config).value(), *settings_file);
  if (auto setup = orv::run_setup(app); !setup) {
    std::cerr << STARTUP_FAILED << setup.error() << '\n';
    return EXIT_FAILURE;
  }
  return platform.shell().run();
}
