// Process entry: installs the Linux facilities, builds the configuration, starts the event
// loop and hands everything to the core.

#include <cstdlib>
#include <iostream>

#include "lib/app.hpp"
#include "platform/curl_updater.hpp"
#include "platform/linux/backend.hpp"
#include "platform/linux/program_update.hpp"

namespace {

constexpr const char* STARTUP_FAILED = "erro ao iniciar o Orv Vesk: ";

using orv::platform::linux_backend::ProgramImage;

int run_app(const ProgramImage& program, bool& restart) {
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

  auto installer =
      std::make_unique<orv::platform::linux_backend::ExecutableReplacement>(program.executable);
  auto& replacement = *installer;
  orv::platform::CurlUpdater updater(
      {config->updater.endpoints.empty() ? std::string() : config->updater.endpoints.front(),
       config->updater.pubkey, config->version, "linux", orv::platform::manifest_arch()},
      std::move(installer));

  auto settings_file = orv::settings_path(platform.paths());
  if (!settings_file) {
    std::cerr << settings_file.error() << '\n';
    return EXIT_FAILURE;
  }
  orv::App app(
      orv::Services{platform.shell(), platform.paths(), platform.autostart(), platform.tasks(),
                    platform.opener(), platform.notifier(), platform.user_state(), updater},
      std::move(config).value(), *settings_file);
  if (auto setup = orv::run_setup(app); !setup) {
    std::cerr << STARTUP_FAILED << setup.error() << '\n';
    return EXIT_FAILURE;
  }
  // The main loop runs: a freshly installed version has started well.
  platform.shell().post(
      [&program] { orv::platform::linux_backend::confirm_update_started(program); });
  const int status = platform.shell().run();
  restart = replacement.restart_requested();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const ProgramImage program = orv::platform::linux_backend::current_program(argc, argv);
  using orv::platform::linux_backend::PreviousUpdate;
  if (orv::platform::linux_backend::settle_previous_update(program) == PreviousUpdate::RolledBack) {
    auto started = orv::platform::linux_backend::exec_program(program);
    std::cerr << "atualização: " << started.error() << '\n';
  }

  bool restart = false;
  const int status = run_app(program, restart);
  if (restart) {
    // Everything the run held is released by now: the window state is written, the
    // single-instance lock and every socket are closed. Start the installed version.
    auto started = orv::platform::linux_backend::exec_program(program);
    std::cerr << "atualização: " << started.error() << '\n';
  }
  return status;
}
