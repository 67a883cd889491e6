#include "core/deep_link_path.hpp"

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

}  // namespace

std::optional<std::string> deep_link_path(const url::Url& link) {
  std::string path = "/" + std::string(link.hostname()) + std::string(link.pathname());
  if (path.find('\\') != std::string::npos) return std::nullopt;
  if (has_dot_segment(path)) return std::nullopt;
  path = replace_all(std::move(path), "//", "/");
  // A path that still begins with "//" would be read as another server's address
  // ("//example.com/") when it is joined to the panel's.
  if (path.starts_with("//")) return std::nullopt;
  if (auto query = link.query()) {
    auto pairs = url::parse_form_urlencoded(*query);
    if (!pairs.empty()) path += "?" + url::serialize_form_urlencoded(pairs);
  }
  return path;
}

}  // namespace orv
