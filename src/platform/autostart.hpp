#pragma once

#include "support/result.hpp"

namespace orv::platform {

// Starting the program when the user signs in, with no extra arguments.
class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual Result<bool> is_enabled() = 0;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
};

}  // namespace orv::platform
