#pragma once

// What every shell test shares: the one shell of the process (GTK is initialised once), the
// two-origin test server, a geometry store in memory, and a fixture that records what the
// shell reports (bridge calls, window events, page loads) and closes its windows afterwards.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/window_shell.hpp"
#include "test_server.hpp"

namespace orv::platform {
inline void PrintTo(FrameKind frame, std::ostream* out) {
  *out << (frame == FrameKind::Main ? "Main" : "Sub");
}
}  // namespace orv::platform

namespace orv::test {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::BridgeCall;
using platform::CloseResponse;
using platform::Window;
using platform::WindowEvent;
using platform::WindowOptions;
using platform::linux_backend::LinuxWindowShell;
using platform::linux_backend::WebWindow;

class MemoryGeometry final : public platform::WindowGeometry {
 public:
  std::optional<platform::WindowStateRecord> restore(const std::string& label) override;
  void remember(const std::string& label, const platform::WindowStateRecord& record) override;
  void set(const std::string& label, const platform::WindowStateRecord& record);
  std::optional<platform::WindowStateRecord> get(const std::string& label);
  int writes(const std::string& label);
  void forget(const std::string& label);

 private:
  std::mutex mutex_;
  std::map<std::string, platform::WindowStateRecord> records_;
  std::map<std::string, int> writes_;
};

LinuxWindowShell& shell();
MemoryGeometry& geometry();
TestServer& server();

// Runs the main loop until `done` holds; false when `timeout` passes first.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s);

struct RecordedCall {
  std::string window_label;
  std::string page_url;
  std::string message;
  json parsed;  // the message as JSON (null when it is not JSON)
  std::string cmd() const;
  json args() const;
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Options for a window of this test: the label is unique, page loads are recorded.
  WindowOptions options(const std::string& label, const std::string& url);
  WebWindow& open(WindowOptions options);
  // Opens a window on `url` and waits until its page has loaded.
  WebWindow& open_loaded(const std::string& label, const std::string& url);

  // Waits for a bridge call with command `cmd` and answers it as `respond` decides (the
  // default answers null at once).
  std::optional<RecordedCall> wait_for_call(const std::string& cmd);
  bool wait_loaded(const std::string& label, const std::string& url);
  std::vector<RecordedCall> calls_named(const std::string& cmd) const;

  // How bridge calls are answered; the default replies `null` at once.
  std::function<void(BridgeCall)> respond;
  std::function<CloseResponse(Window&, WindowEvent)> on_window_event;

  std::vector<RecordedCall> calls;
  std::vector<std::pair<std::string, WindowEvent>> events;
  std::vector<std::pair<std::string, std::string>> loads;  // label, finished URL

 private:
  std::vector<std::string> labels_;
};

}  // namespace orv::test
