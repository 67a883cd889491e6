#pragma once

// Links of the application's scheme: sign-in completions and panel screens. They come from
// the command line at start-up and from later starts of the program.

#include <optional>
#include <string_view>
#include <vector>

#include "url/url.hpp"

namespace orv {

class App;

inline constexpr std::string_view LINK_SCHEME = "orvvesk";
inline constexpr std::string_view LOGIN_HOST = "login";

// The first login link ("orvvesk://login?code=…&state=…") completes the browser sign-in, and
// no other link of the list is looked at; a login link without both keys is the end of it.
// Without a login link, the first link of the scheme with a usable panel path opens it.
void handle_deep_links(App& app, const std::vector<url::Url>& urls);

// A new-link notification's payload: a JSON array of strings that all parse as absolute URLs.
// Nothing when it is anything else, so a damaged notification is ignored as a whole.
std::optional<std::vector<url::Url>> parse_link_payload(std::string_view payload);

// Start-up: registers the scheme with the desktop (a failure is only reported on standard
// error), handles the links the program was started with, then listens for new ones.
void start_deep_links(App& app);

}  // namespace orv
