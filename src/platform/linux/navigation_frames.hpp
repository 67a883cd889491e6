#pragma once

// Which frame a navigation belongs to. WebKitGTK 4.1 reports iframe loads through the same
// navigation decision as top-level ones and exposes no main-frame flag (the "frame name" it
// offers is only the target name of a new-window request), so the frame is worked out from
// what the web view does show:
//
// 1. the request URL equals the URL the web view reports: Main. The view reports a load the
//    application started itself, a reload, and the target of a top-level redirect (measured:
//    the view's URL moves to a main-frame redirect's target before its decision is asked);
// 2. any other redirect: Sub (a top-level redirect was caught by rule 1);
// 3. no page committed yet: Main (there is no document that could hold a frame);
// 4. started by a document of another origin than the top page (the Referer header) without a
//    user gesture: Sub, a frame navigating by script. A frame's script busting out of its
//    frame lands here too, and is then refused without the system browser popping up;
// 5. otherwise ask the page: a frame element of the top document (or of its same-origin
//    frames) set to load the URL makes it Sub; anything else is Main.
//
// Errors fall on the Main side: the navigation rule then refuses a foreign load as a top-level
// one (opening it outside), which is safe, only louder.

#include <optional>
#include <string>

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

enum class FrameVerdict { Main, Sub, AskPage };

FrameVerdict classify_navigation(const NavigationFacts& facts);

// "scheme://host:port" of a URL with a host (scheme and host lower-cased, the default port of
// http and https filled in); empty for URLs without a host and for text that is not a URL.
std::optional<std::string> url_origin(const char* url);

}  // namespace orv::platform::linux_backend
