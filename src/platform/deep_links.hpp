#pragma once

// The application's own URL scheme: registration with the desktop, the links the process was
// started with, and links that arrive while it runs.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace orv::platform {

class DeepLinks {
 public:
  virtual ~DeepLinks() = default;

  // Makes the desktop start this program, with the link as its only argument, when a link of
  // one of the configured schemes is opened. For the current user; renewed at every start.
  virtual Status register_schemes() = 0;

  // The links the program was started with, when it was started with one.
  virtual std::optional<std::vector<std::string>> start_links() = 0;

  // Called with every new link, as a JSON array of URL strings.
  virtual void on_new_links(std::function<void(const std::string& payload)> listener) = 0;

  // A later start's arguments (program path first). When they are the program path and
  // exactly one link of a configured scheme, that link becomes the current one and the
  // new-link listener is called with it. Anything else is ignored.
  virtual void accept_arguments(const std::vector<std::string>& args) = 0;
};

}  // namespace orv::platform
