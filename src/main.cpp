// Process entry: builds the Linux backend and hands it to the core.

#include <cstdlib>
#include <iostream>

#include "lib/app.hpp"
#include "platform/linux/backend.hpp"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  auto config = orv::build_app_config();
  if (!config) {
    std::cerr << config.error() << '\n';
    return config.error() == "unable to create thread with 8MiB stack" ? EXIT_FAILURE : 101;
  }

  auto backend = orv::platform::linux_backend::Backend::create();
  if (!backend) {
    std::cerr << "erro ao iniciar o Orv Vesk: " << backend.error() << '\n';
    return EXIT_FAILURE;
  }
  orv::platform::linux_backend::Backend& platform = **backend;

  auto settings_file = orv::settings_path(platform.paths());
  if (!settings_file) {
    std::cerr << settings_file.error() << '\n';
    return EXIT_FAILURE;
  }
  orv::App app(orv::Services{platform.shell(), platform.paths(), platform.autostart(),
                             platform.tasks(), platform.opener(), platform.notifier(),
                             platform.user_state()},
               std::move(config).value(), *settings_file);
  if (auto setup = orv::run_setup(app); !setup) {
    std::cerr << "erro ao iniciar o Orv Vesk: " << setup.error() << '\n';
    return EXIT_FAILURE;
  }
  return platform.shell().run();
}
