#pragma once

// The URL patterns capabilities use to name the pages they apply to. Only one form exists:
// an origin followed by "/*", which stands for every page of that origin.

#include <string>
#include <string_view>

#include "url/url.hpp"

namespace orv::url {

// "https://panel.example.com/*", "http://10.0.0.5:8080/*": the origin of `url` (tuple
// origins only; an opaque origin gives the empty string, which is no valid pattern).
std::string remote_url_pattern(const Url& url);

// Whether `pattern` is exactly what `remote_url_pattern` writes for some origin. Only the
// final "*" is a wildcard: in "https://*.example.com/*" the first one is part of a host name
// that no server has, so that pattern matches nothing real.
bool is_valid_url_pattern(std::string_view pattern);

// Whether `url` has exactly the scheme, host and port of the pattern's origin (a default
// port counts as no port). A malformed pattern matches nothing.
bool url_pattern_matches(std::string_view pattern, const Url& url);

}  // namespace orv::url
