#pragma once

// What may load in the main window, decided on parsed URLs only.

#include <optional>

#include "url/url.hpp"
#include "platform/window_shell.hpp"

namespace orv {

// A video player or map of the two published embed services, over https.
bool is_embed_url(const url::Url& target);

// Whether the query holds the pair "dl" = "1" (percent-decoded): a signed download link
// that the system browser should fetch.
bool is_download_link(const url::Url& target);

enum class NavigationVerdict { Allow, OpenOutside };

// The main window's rule for a top-level load: local pages, blank pages and the panel stay
// inside (except download links); embeds stay inside while a panel page is shown;
// everything else goes to the system's browser.
NavigationVerdict main_navigation_verdict(const url::Url& target,
                                          const platform::LocalOrigin& local_origin,
                                          const std::optional<url::Url>& panel,
                                          const std::optional<url::Url>& current_page);

}  // namespace orv
