#pragma once

// Which frame a navigation belongs to, and who started it. WebKitGTK 4.1 reports iframe loads
// through the same navigation decision as top-level ones and exposes no main-frame flag (the
// "frame name" it offers is only the target name of a new-window request), and it says who
// started a navigation only as far as "with a user gesture or not". The rest is worked out
// from what the web view does show, and from the top page itself:
//
// 1. the request URL equals the URL the web view reports: the top frame, started by the
//    application or the top page. The view reports a load the application started itself, a
//    reload, and the target of a top-level redirect (measured: the view's URL moves to a
//    main-frame redirect's target before its decision is asked);
// 2. any other redirect: a frame's (a top-level redirect was caught by rule 1);
// 3. no page committed yet: the top frame, the application's first load;
// 4. started by a document of another origin than the top page (the Referer header) without a
//    user gesture: a frame navigating by script, or a frame's script busting out of its frame;
//    either way not the top page's doing;
// 5. otherwise ask the top page (in the shell's isolated script world, which page scripts
//    cannot reach): did the top document announce this navigation (its Navigation API
//    "navigate" event, which fires for the top document's own navigations and for those of
//    same-origin documents aimed at it, never for a frame's), and is a frame element set to
//    load the URL? Frames cannot be told apart by their Referer or `src` alone: a frame may
//    navigate itself, strip its Referer, or be moved by its parent through its window object or
//    a named target, none of which shows there.
//
// Without the Navigation API (an engine that lacks it), rule 5 falls back to the frame elements
// only, and an unannounced load without a user gesture counts as the top page's.

#include <optional>
#include <string>

#include "platform/window_shell.hpp"

namespace orv::platform::linux_backend {

struct NavigationFacts {
  std::string target;
  std::string view_uri;
  bool is_redirect = false;
  bool user_gesture = false;
  bool has_committed_page = false;
  std::optional<std::string> initiator_origin;  // from the Referer header
  std::optional<std::string> page_origin;       // of the committed top document
};

struct NavigationPlace {
  FrameKind frame;
  NavigationStart started_by;
  bool operator==(const NavigationPlace&) const = default;
};

// Rules 1 to 4; nothing when the top page must be asked.
std::optional<NavigationPlace> place_navigation(const NavigationFacts& facts);

// What the top page answered (the codes of js/frame_query.js).
enum class PageAnswer {
  Announced,    // the top document announced a navigation to the URL
  FrameLoad,    // a frame element is set to load the URL
  Unannounced,  // neither, on an engine with the Navigation API
  NoApi,        // no frame element loads it, and the engine has no Navigation API
  Unanswered,   // the question failed (the page went away meanwhile)
};
PageAnswer page_answer_from_code(const char* code);

// Rule 5.
NavigationPlace place_after_asking(const NavigationFacts& facts, PageAnswer answer);

// "scheme://host:port" of a URL with a host (scheme and host lower-cased, the default port of
// http and https filled in); empty for URLs without a host and for text that is not a URL.
std::optional<std::string> url_origin(const char* url);

}  // namespace orv::platform::linux_backend
