// Work that reaches the App from another thread or the main-thread queue after it is gone:
// such work must find out and leave the freed App alone (the sanitizer build catches a slip).

#include "core_fixture.hpp"
#include "core/dispatcher.hpp"
#include "core/second_start.hpp"

namespace orv::testing {
namespace {

class AppLifetimeTest : public CoreTest {};

TEST_F(AppLifetimeTest, BackgroundPageCallThatStartsAfterTheAppIsGoneIsDropped) {
  start();
  bool answered = false;
  app->dispatcher().handle(platform::BridgeCall{"config", local("config.html"),
                                                R"({"cmd":"check_updates","args":{}})",
                                                [&](platform::CallOutcome) { answered = true; }});
  app.reset();
  tasks.run_due();  // the queued call starts now
  EXPECT_FALSE(answered);
  EXPECT_EQ(updater.checks, 0);
}

TEST_F(AppLifetimeTest, SecondStartQueuedForTheMainThreadWhenTheAppGoesIsDropped) {
  start();
  {
    SecondStartReceiver receiver(*app, single_instance);
    single_instance.second_start({"/usr/bin/orvvesk"});
  }
  platform::fake::FakeWindow& window = main();  // kept by the shell once closed
  app.reset();
  const auto calls_at_the_end = window.calls;
  shell.drain();
  EXPECT_EQ(window.calls, calls_at_the_end);
}

}  // namespace
}  // namespace orv::testing
