#pragma once

// What may leave the application for the system's browser or mail program: http and https
// URLs with a host, and mailto URLs. Anything else (files, programs, other schemes) is never
// handed to the desktop.

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace orv::platform {

// The URL as parsed and serialised, or why it may not be opened.
Result<std::string> checked_external_url(std::string_view text);

}  // namespace orv::platform
