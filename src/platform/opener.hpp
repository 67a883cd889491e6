#pragma once

#include <string>

#include "support/result.hpp"

namespace orv::platform {

// Hands a URL to the desktop's default handler (browser for web addresses, mail program for
// mailto). Callers decide what may be opened; this only opens.
class Opener {
 public:
  virtual ~Opener() = default;
  virtual Status open_url(const std::string& url) = 0;
};

}  // namespace orv::platform
