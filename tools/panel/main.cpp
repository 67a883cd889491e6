// orvvesk-panel: the reference panel server used by the end-to-end tests and by the README's
// run command.

#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "panel_options.hpp"
#include "panel_server.hpp"

namespace {

gboolean quit_loop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto options = orv::panel::parse_panel_options(args, ORV_PANEL_WWW_DIR);
  if (!options) {
    std::fprintf(stderr, "orvvesk-panel: %s\n%s", options.error().c_str(),
                 orv::panel::panel_usage());
    return 2;
  }
  if (options->show_help) {
    std::fputs(orv::panel::panel_usage(), stdout);
    return 0;
  }

  // Signals are taken over before the port is announced: a test may stop the server as soon
  // as it knows where it listens.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  const guint term_source = g_unix_signal_add(SIGTERM, quit_loop, loop);
  const guint int_source = g_unix_signal_add(SIGINT, quit_loop, loop);

  int status = 0;
  orv::panel::PanelServer server(*options);
  if (orv::Status started = server.start(); !started) {
    std::fprintf(stderr, "orvvesk-panel: %s\n", started.error().c_str());
    status = 1;
  } else {
    std::printf("painel de referência em %s\n", server.base_url().c_str());
    std::fflush(stdout);
    g_main_loop_run(loop);
    server.stop();
  }
  g_source_remove(term_source);
  g_source_remove(int_source);
  g_main_loop_unref(loop);
  return status;
}
