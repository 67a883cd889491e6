#include "core/deep_link_path.hpp"

#include <vector>

#include "core/browser_login/browser_login.hpp"
#include "url/form_urlencoded.hpp"

namespace orv {
namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t begin = 0;
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, begin)) {
    out.append(text, begin, at - begin);
    out += to;
    begin = at + from.size();
  }
  out.append(text, begin);
  return out;
}

bool has_dot_segment(std::string_view path) {
  std::size_t begin = 0;
  while (true) {
    const auto end = path.find('/', begin);
    const auto piece = replace_all(lower_ascii(path.substr(begin, end - begin)), "%2e", ".");
    if (piece == "." || piece == "..") return true;
    if (end == std::string_view::npos) return false;
    begin = end + 1;
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path's segments as a web server routes them: every escape decoded ("%61pi" is "api",
// "%2f" a separator), letters in lower case, a backslash taken for a slash, empty segments
// (doubled slashes) gone.
std::vector<std::string> routed_segments(std::string_view path) {
  std::string decoded;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size() && hex_value(path[i + 1]) >= 0 &&
        hex_value(path[i + 2]) >= 0) {
      decoded += static_cast<char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2]));
      i += 2;
    } else {
      decoded += path[i];
    }
  }
  std::vector<std::string> segments;
  std::string segment;
  for (char c : lower_ascii(decoded) + "/") {
    if (c == '/' || c == '\\') {
      if (!segment.empty()) segments.push_back(std::move(segment));
      segment.clear();
    } else {
      segment += c;
    }
  }
  return segments;
}

// Addresses a link must never reach: the sign-in claim, which only a sign-in the user started
// may open (a link carrying someone else's code would sign the program into their account),
// and the panel's programming interfaces under "/api/" and "/admin/api/", which are no screens.
// Compared as the server will read the path, so no spelling of them slips through.
bool names_no_screen(std::string_view path) {
  const auto segments = routed_segments(path);
  for (const auto& segment : segments) {
    if (segment == "." || segment == "..") return true;
  }
  if (!segments.empty() && segments[0] == "api") return true;
  if (segments.size() >= 2 && segments[0] == "admin" && segments[1] == "api") return true;
  std::string joined;
  for (const auto& segment : segments) joined += "/" + segment;
  return joined == browser_login::CLAIM_PATH;
}

}  // namespace

std::optional<std::string> deep_link_path(const url::Url& link) {
  std::string path = "/" + std::string(link.hostname()) + std::string(link.pathname());
  if (path.find('\\') != std::string::npos) return std::nullopt;
  if (has_dot_segment(path)) return std::nullopt;
  path = replace_all(std::move(path), "//", "/");
  // A path that still begins with "//" would be read as another server's address
  // ("//example.com/") when it is joined to the panel's.
  if (path.starts_with("//")) return std::nullopt;
  if (names_no_screen(path)) return std::nullopt;
  if (auto query = link.query()) {
    auto pairs = url::parse_form_urlencoded(*query);
    if (!pairs.empty()) path += "?" + url::serialize_form_urlencoded(pairs);
  }
  return path;
}

}  // namespace orv
