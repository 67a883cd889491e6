// Process entry: installs the Linux facilities, builds the configuration, starts the event
// loop and hands everything to the core.

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "lib/app.hpp"
#include "lib/second_start.hpp"
#include "platform/linux/app_identity.hpp"
#include "platform/linux/backend.hpp"
#include "platform/linux/deep_links.hpp"
#include "platform/linux/single_instance.hpp"

namespace {

constexpr const char* STARTUP_FAILED = "erro ao iniciar o Orv Vesk: ";

std::string working_directory() {
  std::vector<char> buffer(4096);
  return ::getcwd(buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orv::platform::linux_backend;
  const std::vector<std::string> args(argv, argv + argc);

  // Before anything else: a start while the program already runs only hands its command line
  // to the running instance, which would otherwise have a rival rewriting its settings.
  auto instance_dir = instance_folder(APP_ID);
  if (!instance_dir) {
    std::cerr << STARTUP_FAILED << instance_dir.error() << '\n';
    return EXIT_FAILURE;
  }
  auto claim = claim_single_instance(*instance_dir, {args, working_directory()});
  if (!claim) {
    std::cerr << STARTUP_FAILED << claim.error() << '\n';
    return EXIT_FAILURE;
  }
  if (std::holds_alternative<HandedOver>(*claim)) return EXIT_SUCCESS;
  auto instance = std::get<std::unique_ptr<orv::platform::SingleInstance>>(std::move(*claim));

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

  XdgDeepLinks deep_links(config->deep_link_schemes, args);

  if (auto shell = platform.start_shell(); !shell) {
    std::cerr << STARTUP_FAILED << shell.error() << '\n';
    return EXIT_FAILURE;
  }

  auto settings_file = orv::settings_path(platform.paths());
  if (!settings_file) {
    std::cerr << settings_file.error() << '\n';
    return EXIT_FAILURE;
  }
  orv::App app(orv::Services{platform.shell(), platform.paths(), platform.autostart(),
                             platform.tasks(), platform.opener(), platform.notifier(),
                             platform.user_state(), platform.shortcuts(), platform.tray()},
               std::move(config).value(), *settings_file);
  app.services.deep_links = &deep_links;
  app.services.single_instance = instance.get();
  orv::SecondStartReceiver second_starts(app, *instance);
  if (auto setup = orv::run_setup(app); !setup) {
    std::cerr << STARTUP_FAILED << setup.error() << '\n';
    return EXIT_FAILURE;
  }
  return platform.shell().run();
}
