// Process entry: installs the Linux facilities, builds the configuration, starts the event
// loop and hands everything to the core. An installed update restarts the program from here.

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/second_start.hpp"
#include "platform/linux/app_identity.hpp"
#include "platform/linux/backend.hpp"
#include "platform/linux/deep_links.hpp"
#include "platform/linux/paths.hpp"
#include "platform/linux/program_update.hpp"
#include "platform/linux/single_instance.hpp"
#include "platform/linux/soup_updater.hpp"
#include "platform/linux/stale_downloads.hpp"

namespace {

constexpr const char* STARTUP_FAILED = "erro ao iniciar o Orv Vesk: ";

using orv::platform::linux_backend::ProgramImage;

std::string working_directory() {
  std::vector<char> buffer(4096);
  return ::getcwd(buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string();
}

// Starts `program` in place of this process; answers only when that fails.
void start_in_place(const ProgramImage& program) {
  auto started = orv::platform::linux_backend::exec_program(program);
  std::cerr << "atualização: " << started.error() << '\n';
}

// Runs the program until its event loop ends. `restart` is set when an installed update is to
// start in its place; everything this run holds is released when it returns.
int run_app(const ProgramImage& program, bool& restart) {
  using namespace orv::platform::linux_backend;
  const std::vector<std::string>& args = program.arguments;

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

  // The running instance settles an update the previous run installed: a version that never
  // reached its main loop is put back to the previous one, which starts in its place.
  if (settle_previous_update(program) == PreviousUpdate::RolledBack) {
    instance->release();
    start_in_place(program);
  }
  // Downloads a killed run left unfinished: no other run can be writing them any more.
  if (auto downloads = XdgPaths().downloads_dir()) remove_stale_staging_folders(*downloads);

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

  auto installer = std::make_unique<ExecutableReplacement>(program.executable);
  const ExecutableReplacement& replacement = *installer;
  orv::platform::linux_backend::SoupUpdater updater(
      {config->updater.endpoints.empty() ? std::string() : config->updater.endpoints.front(),
       config->updater.pubkey, config->version, "linux", orv::platform::manifest_arch()},
      std::move(installer));

  auto settings_file = orv::settings_path(platform.paths());
  if (!settings_file) {
    std::cerr << settings_file.error() << '\n';
    return EXIT_FAILURE;
  }
  orv::App app(orv::Services{platform.shell(), platform.paths(), platform.autostart(),
                             platform.tasks(), platform.opener(), platform.notifier(),
                             platform.user_state(), platform.shortcuts(), updater, platform.tray()},
               std::move(config).value(), *settings_file);
  app.services.deep_links = &deep_links;
  app.services.single_instance = instance.get();
  orv::SecondStartReceiver second_starts(app, *instance);
  if (auto setup = orv::run_setup(app); !setup) {
    std::cerr << STARTUP_FAILED << setup.error() << '\n';
    return EXIT_FAILURE;
  }
  // The main loop runs: a freshly installed version has started well.
  platform.shell().post([&program] { confirm_update_started(program); });
  const int status = platform.shell().run();
  restart = replacement.restart_requested();
  // The new version must become the running instance, not hand its start to this one.
  if (restart) instance->release();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const ProgramImage program = orv::platform::linux_backend::current_program(argc, argv);
  bool restart = false;
  const int status = run_app(program, restart);
  if (restart) {
    // The point before the installed version starts: the window state is written, the
    // single-instance claim is given up and every facility of the run has closed.
    start_in_place(program);
  }
  return status;
}
