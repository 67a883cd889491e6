#pragma once

// One running instance per user session. The first start keeps running; a later start hands
// its command line to it and ends.

#include <functional>
#include <string>
#include <vector>

namespace orv::platform {

// What a later start of the program handed over: its arguments (program path first) and its
// working directory. Untrusted: it may come from anything that can reach the instance.
struct SecondStart {
  std::vector<std::string> args;
  std::string cwd;
  bool operator==(const SecondStart&) const = default;
};

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;

  // Second starts are handed to `handler` one at a time, in arrival order, on a thread of the
  // facility (never the main thread). Those that arrived before a handler was set are handed
  // to it at once. An empty handler stops delivery; once this returns, the previous handler
  // is not running and will not be called again.
  virtual void set_second_start_handler(std::function<void(SecondStart)> handler) = 0;

  // Lets another instance start: stops listening and gives up the claim. Call before the
  // program starts its own replacement (after an update), so the new process becomes the
  // running instance instead of handing its start to this one. Idempotent.
  virtual void release() = 0;
};

}  // namespace orv::platform
