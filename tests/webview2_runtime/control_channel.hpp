#pragma once

// The way a test talks to the runtime from outside the program: a folder named by
// ORV_TEST_WEBVIEW2_CHANNEL (a Windows path; under wine Z: reaches the build machine's root).
// Each process that creates an environment gets <folder>\<process id>\ with
//   events.jsonl  one JSON object per line, appended in the order things happened, and
//   requests\     request files <name>.json the test writes (write elsewhere, then rename in),
//                 taken in name order, deleted once read.
// Events and requests are described in README.md beside this file.

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orv::test_runtime {

class ControlChannel {
 public:
  // None when the variable is not set: the runtime then works the same and tells nobody.
  static std::unique_ptr<ControlChannel> open_from_environment();
  ~ControlChannel();
  ControlChannel(const ControlChannel&) = delete;
  ControlChannel& operator=(const ControlChannel&) = delete;

  // Appends `fields` with "event" and a sequence number "seq" as one line.
  void emit(const std::string& event, nlohmann::json fields = nlohmann::json::object());

  // The requests written since the last call, oldest name first. A file that is not valid
  // JSON is answered with a "bad_request" event and dropped.
  std::vector<nlohmann::json> take_requests();

 private:
  ControlChannel(std::wstring folder, HANDLE events);
  std::wstring folder_;
  HANDLE events_;
  long long sequence_ = 0;
};

// UTF-8 <-> UTF-16 at the COM boundary.
std::string narrow(const wchar_t* text);
std::wstring widen(const std::string& text);
// A string the caller frees with CoTaskMemFree, as the interfaces hand out strings.
wchar_t* co_string(const std::wstring& text);

}  // namespace orv::test_runtime
