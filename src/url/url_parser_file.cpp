// The states of the URL parser that only file: URLs reach, with their Windows drive letter
// quirks: "file:///C|/x" reads as "file:///C:/x", and ".." never climbs above a drive letter.

#include "url/url_parser.hpp"

namespace orv::url::detail {

bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0])) &&
         (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
  return is_windows_drive_letter(text) && text[1] == ':';
}

namespace {

// Whether `text` begins with a drive letter that stands on its own ("C:", "C:/x", "C|?q").
bool starts_with_windows_drive_letter(std::string_view text) {
  if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
  if (text.size() == 2) return true;
  // In "C:x" the third byte continues the segment, so it is an ordinary name and not a drive.
  const char third = text[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

}  // namespace

bool Parser::file(int c) {
  url_.scheme = "file";
  // Set before any branch, so "file:/x" without a base still has a host, the empty one.
  url_.host = Host::empty();
  if (c == '/' || c == '\\') {
    state_ = State::FileSlash;
    return true;
  }
  if (base_ && base_->scheme == "file") {
    url_.host = base_->host;
    url_.path = base_->path;
    url_.query = base_->query;
    if (c == '?') {
      url_.query.emplace();
      state_ = State::Query;
    } else if (c == '#') {
      url_.fragment.emplace();
      state_ = State::Fragment;
    } else if (c != END) {
      url_.query.reset();
      // A drive letter replaces the whole base path: "D:/x" on "/C:/a/b" gives "/D:/x", whereas
      // "x" gives "/C:/a/x".
      if (starts_with_windows_drive_letter(from_pointer())) {
        url_.path.clear();
      } else {
        shorten_path();
      }
      state_ = State::Path;
      --pointer_;
    }
    return true;
  }
  state_ = State::Path;
  --pointer_;
  return true;
}

bool Parser::file_slash(int c) {
  if (c == '/' || c == '\\') {
    state_ = State::FileHost;
    return true;
  }
  if (base_ && base_->scheme == "file") {
    url_.host = base_->host;
    if (!starts_with_windows_drive_letter(from_pointer())) {
      const std::string_view base_path = base_->path;
      const size_t second = base_path.find('/', 1);
      const std::string_view first_segment =
          base_path.empty() ? std::string_view() : base_path.substr(1, second - 1);
      if (is_normalized_windows_drive_letter(first_segment)) append_segment(first_segment);
    }
  }
  state_ = State::Path;
  --pointer_;
  return true;
}

bool Parser::file_host(int c) {
  if (c != END && c != '/' && c != '\\' && c != '?' && c != '#') {
    buffer_ += take_run("/\\?#");
    return true;
  }
  // Each branch below leaves the delimiter to the next state.
  --pointer_;
  // The buffer is kept on purpose. No path has been set on this route, so path() treats it as the
  // first segment and turns "C|" into "C:".
  if (is_windows_drive_letter(buffer_)) {
    // "file://C:/" names a drive, not a host; the path state picks the buffer up.
    state_ = State::Path;
  } else if (buffer_.empty()) {
    url_.host = Host::empty();
    state_ = State::PathStart;
  } else {
    // File URLs have no port state, so a ":" and what follows it reach the host parser too.
    auto parsed = parse_host(buffer_, false);
    if (!parsed) return false;
    if (parsed->kind() == HostKind::Domain && parsed->serialized() == "localhost") {
      parsed = Host::empty();
    }
    url_.host = std::move(*parsed);
    buffer_.clear();
    state_ = State::PathStart;
  }
  return true;
}

// Cuts the last segment together with its slash: "/a/b" becomes "/a", and "/a" becomes empty. An
// empty path stays empty, and so does a lone drive such as "/C:" stay whole.
void Parser::shorten_path() {
  std::string& path = url_.path;
  if (url_.scheme == "file" && path.find('/', 1) == path.npos &&
      is_normalized_windows_drive_letter(
          std::string_view(path).substr(std::min<size_t>(1, path.size())))) {
    return;
  }
  const size_t last = path.rfind('/');
  if (last != path.npos) path.resize(last);
}

}  // namespace orv::url::detail
