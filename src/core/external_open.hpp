#pragma once

#include <string_view>

#include "platform/opener.hpp"
#include "support/result.hpp"

namespace orv {

// The one way anything leaves the application for the system's browser or mail program:
// only http and https URLs with a host, and mailto URLs, are handed to the opener.
Status open_external_url(platform::Opener& opener, std::string_view text);

}  // namespace orv
