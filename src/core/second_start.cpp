#include "core/second_start.hpp"

#include "core/app.hpp"

namespace orv {

void on_second_start(App& app, const platform::SecondStart& start) {
  if (platform::DeepLinks* links = app.services.deep_links) links->accept_arguments(start.args);
  show_main_window(app);
}

SecondStartReceiver::SecondStartReceiver(App& app, platform::SingleInstance& instance)
    : instance_(instance) {
  instance_.set_second_start_handler([&app](platform::SecondStart start) {
    app.services.shell.post([&app, lifeline = app.lifeline(), start = std::move(start)] {
      TaskLifeline::Entry entry(*lifeline);
      if (entry) on_second_start(app, start);
    });
  });
}

SecondStartReceiver::~SecondStartReceiver() {
  instance_.set_second_start_handler({});
}

}  // namespace orv
