#pragma once

// What the running instance does when the program is started again.

#include "platform/single_instance.hpp"

namespace orv {

class App;

// On the main thread: a link the new start carried is handled like any new link, and the main
// window comes to the front in every case. The working directory plays no part.
void on_second_start(App& app, const platform::SecondStart& start);

// Hands the facility's second starts to the main thread for as long as it lives; declare it
// after the App so it stops before the App goes.
class SecondStartReceiver {
 public:
  SecondStartReceiver(App& app, platform::SingleInstance& instance);
  ~SecondStartReceiver();
  SecondStartReceiver(const SecondStartReceiver&) = delete;
  SecondStartReceiver& operator=(const SecondStartReceiver&) = delete;

 private:
  platform::SingleInstance& instance_;
};

}  // namespace orv
