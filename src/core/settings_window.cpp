#include "core/settings_window.hpp"

#include "core/app.hpp"

namespace orv {

void open_settings_window(App& app) {
  if (platform::Window* window = app.services.shell.find_window(SETTINGS_WINDOW)) {
    window->show();
    window->unminimize();
    window->focus();
    return;
  }
  platform::WindowOptions options;
  options.label = SETTINGS_WINDOW;
  options.title = "Configurações do Orv Vesk";
  options.inner_size = {520, 640};
  options.min_inner_size = platform::Size{380, 480};
  options.resizable = true;
  options.url = "config.html";
  options.visible = true;
  (void)app.services.shell.create_window(std::move(options));
}

}  // namespace orv
