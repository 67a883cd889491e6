#pragma once

#include <optional>
#include <string>

#include "url/url.hpp"

namespace orv {

// The panel path a link of the application's scheme shows: "/", the link's host and its path,
// with doubled slashes made single and the query's pairs written again ("orvvesk://chat?voz=1"
// gives "/chat?voz=1"); the fragment is dropped. Nothing when the link is refused: it holds a
// backslash, a "." or ".." segment (also written "%2e"), would leave the panel server, or
// names no screen of the panel (the sign-in claim, the panel's "/api/" and "/admin/api/"),
// however it is spelt (case, escapes, doubled slashes).
std::optional<std::string> deep_link_path(const url::Url& link);

}  // namespace orv
