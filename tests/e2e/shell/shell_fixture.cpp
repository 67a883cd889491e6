/*
 * Backs the shell tests with an in-memory geometry store, a wait that spins the main loop, and a
 * fixture that logs what the shell reports. SetUp installs handlers that append to `calls` and
 * `events`, and windows built from options() append their finished loads to `loads`. The wait
 * functions spin the main context until one of these logs holds what they look for. open() notes
 * the label it is given, so TearDown can close the window and drop its geometry record.
 */
#include "shell_fixture.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace orv::test {

std::optional<platform::WindowStateRecord> MemoryGeometry::restore(const std::string& label) {
  // Must not lock here: get() takes the same non-recursive mutex.
  return get(label);
}

void MemoryGeometry::remember(const std::string& label, const platform::WindowStateRecord& record) {
  std::lock_guard lock(mutex_);
  records_[label] = record;
  // Only this path counts as a write. Records planted by a test through set() leave the count
  // alone.
  ++writes_[label];
}

void MemoryGeometry::set(const std::string& label, const platform::WindowStateRecord& record) {
  std::lock_guard lock(mutex_);
  records_[label] = record;
}

std::optional<platform::WindowStateRecord> MemoryGeometry::get(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto it = records_.find(label);
  if (it == records_.end()) return std::nullopt;
  return it->second;
}

int MemoryGeometry::writes(const std::string& label) {
  std::lock_guard lock(mutex_);
  // An unknown label gets a zero entry here, so the answer is 0 and no error.
  return writes_[label];
}

void MemoryGeometry::forget(const std::string& label) {
  std::lock_guard lock(mutex_);
  records_.erase(label);
  writes_.erase(label);
}

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A periodic wake-up, so the loop re-checks the condition even when nothing else happens.
  const guint tick = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = true;
  // The condition is tested before the deadline, so one that already holds succeeds whatever the
  // timeout.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ok = false;
      break;
    }
    // Blocks until some source is ready. The tick limits that to about 10 ms on an idle loop, so a
    // passed deadline is noticed soon.
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return ok;
}

std::string RecordedCall::cmd() const {
  // Text that failed to parse is a discarded value and not an object, so it gives an empty command
  // here and null in args().
  return parsed.is_object() && parsed.contains("cmd") && parsed["cmd"].is_string()
             ? parsed["cmd"].get<std::string>()
             : std::string();
}

json RecordedCall::args() const {
  return parsed.is_object() && parsed.contains("args") ? parsed["args"] : json();
}

void ShellTest::SetUp() {
  respond = [](BridgeCall call) { call.reply(platform::CallOutcome::success("null")); };
  shell().set_call_handler([this](BridgeCall call) {
    // The copy has to be taken before `call` is moved into respond() below. Parsing is told not to
    // throw, so a malformed message is still logged.
    calls.push_back(RecordedCall{call.window_label, call.page_url, call.message,
                                 json::parse(call.message, nullptr, false)});
    respond(std::move(call));
  });
  shell().set_window_event_handler([this](Window& window, WindowEvent event) {
    events.emplace_back(window.label(), event);
    return on_window_event ? on_window_event(window, event) : CloseResponse::Allow;
  });
}

void ShellTest::TearDown() {
  // Cleared before the closes below, so they no longer reach `on_window_event`, which may refer to
  // locals of the finished test body.
  shell().set_window_event_handler(nullptr);
  for (const std::string& label : labels_) {
    // A test may have closed the window itself, in which case the lookup finds nothing.
    if (Window* window = shell().find_window(label)) window->close();
    // Comes after the close because closing can still touch the record. A leftover would be
    // restored by a later window with the same label.
    geometry().forget(label);
  }
  shell().set_call_handler(nullptr);
  // Let the closed windows go before the next test.
  spin_until([] { return false; }, 50ms);
}

WindowOptions ShellTest::options(const std::string& label, const std::string& url) {
  WindowOptions options;
  options.label = label;
  options.title = label;
  options.url = url;
  options.inner_size = {640, 480};
  // The label is captured by value because the handler outlives this call.
  options.handlers.page_load = [this, label](platform::LoadEvent event, const std::string& url) {
    if (event == platform::LoadEvent::Finished) loads.emplace_back(label, url);
  };
  return options;
}

WebWindow& ShellTest::open(WindowOptions options) {
  // Noted before the move below empties `options`.
  labels_.push_back(options.label);
  auto created = shell().create_window(std::move(options));
  if (!created) throw std::runtime_error("create_window: " + created.error());
  return static_cast<WebWindow&>(**created);
}

WebWindow& ShellTest::open_loaded(const std::string& label, const std::string& url) {
  WebWindow& window = open(options(label, url));
  // A URL without a scheme is resolved against the shell's local origin, because the load is
  // reported with its full URL.
  const std::string loaded =
      url.find("://") == std::string::npos ? shell().local_origin().url(url) : url;
  if (!wait_loaded(label, loaded)) throw std::runtime_error("page did not load: " + loaded);
  return window;
}

bool ShellTest::wait_loaded(const std::string& label, const std::string& url) {
  return spin_until([&] {
    // Searches the whole log, so a load that finished before the call counts too. A second load of
    // the same URL cannot be awaited this way.
    return std::find(loads.begin(), loads.end(), std::pair{label, url}) != loads.end();
  });
}

std::optional<RecordedCall> ShellTest::wait_for_call(const std::string& cmd) {
  std::optional<RecordedCall> found;
  // The result of the wait is not needed: on a timeout `found` is still empty. Calls logged
  // earlier match as well, and the oldest match wins.
  spin_until([&] {
    for (const RecordedCall& call : calls) {
      if (call.cmd() == cmd) {
        found = call;
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<RecordedCall> ShellTest::calls_named(const std::string& cmd) const {
  std::vector<RecordedCall> out;
  for (const RecordedCall& call : calls) {
    if (call.cmd() == cmd) out.push_back(call);
  }
  return out;
}

}  // namespace orv::test
