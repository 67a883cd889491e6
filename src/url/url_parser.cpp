// Most states of the URL parser; see url_parser.hpp.

#include "url/url_parser.hpp"

#include "url/percent_encoding.hpp"
#include "url/url_utf8.hpp"

namespace orv::url {
namespace detail {
namespace {

// Takes an int so that END (-1) can be passed like a byte; it falls outside the range and gives
// false.
bool is_ascii_digit(int c) {
  return c >= '0' && c <= '9';
}
char to_lower(int c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// Only `text` is folded, so `lower` must already be in lower case.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (to_lower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
  }
  return true;
}

bool is_single_dot_segment(std::string_view segment) {
  return segment == "." || equals_ignoring_case(segment, "%2e");
}

// A dot may be written "." or "%2e" in either case, and the two may be mixed: ".%2E" climbs one
// level just as ".." does.
bool is_double_dot_segment(std::string_view segment) {
  return segment == ".." || equals_ignoring_case(segment, ".%2e") ||
         equals_ignoring_case(segment, "%2e.") || equals_ignoring_case(segment, "%2e%2e");
}

}  // namespace

// Steps once per position, including size(), where at() gives END, so the state reached there can
// finish its component. A state that leaves a byte to its successor moves the pointer back by one
// and the increment brings the same byte again; done at END, this also keeps the loop running for
// one more step.
std::optional<Url> Parser::run() {
  for (;; ++pointer_) {
    if (!step(at(pointer_))) return std::nullopt;
    if (pointer_ >= size()) break;
  }
  return url_.to_url();
}

bool Parser::step(int c) {
  switch (state_) {
    case State::SchemeStart:
      return scheme_start(c);
    case State::Scheme:
      return scheme(c);
    case State::NoScheme:
      return no_scheme(c);
    case State::SpecialRelativeOrAuthority:
      if (c == '/' && remaining().starts_with('/')) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
        ++pointer_;
      } else {
        state_ = State::Relative;
        --pointer_;
      }
      return true;
    case State::PathOrAuthority:
      if (c == '/') {
        state_ = State::Authority;
      } else {
        state_ = State::Path;
        --pointer_;
      }
      return true;
    case State::Relative:
      return relative(c);
    case State::RelativeSlash:
      return relative_slash(c);
    case State::SpecialAuthoritySlashes:
      state_ = State::SpecialAuthorityIgnoreSlashes;
      if (c == '/' && remaining().starts_with('/')) {
        ++pointer_;
      } else {
        --pointer_;
      }
      return true;
    case State::SpecialAuthorityIgnoreSlashes:
      if (c != '/' && c != '\\') {
        state_ = State::Authority;
        --pointer_;
      }
      return true;
    case State::Authority:
      return authority(c);
    case State::Host:
      return host(c);
    case State::Port:
      return port(c);
    case State::File:
      return file(c);
    case State::FileSlash:
      return file_slash(c);
    case State::FileHost:
      return file_host(c);
    case State::PathStart:
      return path_start(c);
    case State::Path:
      return path(c);
    case State::OpaquePath:
      return opaque_path(c);
    case State::Query:
      return query(c);
    case State::Fragment:
      // Nothing ends a fragment: the rest of the input is taken at once.
      if (c != END) {
        // With no stop bytes the run reaches the end of the input. The dereference relies on each
        // transition to this state having emplaced the fragment first.
        append_percent_encoded(*url_.fragment, take_run(""), PercentEncodeSet::Fragment);
      }
      return true;
  }
  return false;
}

bool Parser::scheme_start(int c) {
  if (is_ascii_alpha(c)) {
    buffer_.push_back(to_lower(c));
    state_ = State::Scheme;
  } else {
    state_ = State::NoScheme;
    --pointer_;
  }
  return true;
}

bool Parser::scheme(int c) {
  if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
    buffer_.push_back(to_lower(c));
    return true;
  }
  if (c != ':') {
    // Not a scheme after all: start over, reading the input as relative.
    buffer_.clear();
    state_ = State::NoScheme;
    // The loop's increment turns -1 into 0, the first byte of the input.
    pointer_ = -1;
    return true;
  }
  url_.scheme = std::move(buffer_);
  // A moved-from string has unspecified content, and the next state to use the buffer expects it
  // empty.
  buffer_.clear();
  // Tested before special(), which keeps file: URLs out of the authority, host and port states.
  if (url_.scheme == "file") {
    state_ = State::File;
  } else if (special() && base_ && base_->scheme == url_.scheme) {
    state_ = State::SpecialRelativeOrAuthority;
  } else if (special()) {
    state_ = State::SpecialAuthoritySlashes;
  } else if (remaining().starts_with('/')) {
    // Skips the slash just seen. For "x:/y" it isn't lost, as append_segment() writes one before
    // each segment.
    state_ = State::PathOrAuthority;
    ++pointer_;
  } else {
    url_.opaque_path = true;
    state_ = State::OpaquePath;
  }
  return true;
}

bool Parser::no_scheme(int c) {
  // Without a base a relative input fails. A base with an opaque path accepts nothing but a
  // fragment: "#f" on "mailto:a" gives "mailto:a#f", and empty input fails.
  if (!base_ || (base_->opaque_path && c != '#')) return false;
  if (base_->opaque_path) {
    url_.scheme = base_->scheme;
    url_.path = base_->path;
    url_.opaque_path = true;
    url_.query = base_->query;
    url_.fragment.emplace();
    state_ = State::Fragment;
  } else {
    state_ = base_->scheme == "file" ? State::File : State::Relative;
    --pointer_;
  }
  return true;
}

void Parser::copy_base_authority() {
  url_.username = base_->username;
  url_.password = base_->password;
  url_.host = base_->host;
  url_.port = base_->port;
}

bool Parser::relative(int c) {
  // Must come first, because special() looks at the scheme of url_, not at that of the base.
  url_.scheme = base_->scheme;
  if (c == '/' || (special() && c == '\\')) {
    state_ = State::RelativeSlash;
    return true;
  }
  // From here on the input keeps the base's authority. At END path and query stay as well, so
  // empty input gives the base without its fragment.
  copy_base_authority();
  url_.path = base_->path;
  url_.query = base_->query;
  if (c == '?') {
    // Replaces the base's query with an empty one, to which query() then appends.
    url_.query.emplace();
    state_ = State::Query;
  } else if (c == '#') {
    url_.fragment.emplace();
    state_ = State::Fragment;
  } else if (c != END) {
    url_.query.reset();
    // Drops the base's last segment to make room: "x" on "/a/b" leaves "/a", and path() makes it
    // "/a/x".
    shorten_path();
    state_ = State::Path;
    --pointer_;
  }
  return true;
}

bool Parser::relative_slash(int c) {
  if (special() && (c == '/' || c == '\\')) {
    state_ = State::SpecialAuthorityIgnoreSlashes;
  } else if (c == '/') {
    state_ = State::Authority;
  } else {
    copy_base_authority();
    state_ = State::Path;
    --pointer_;
  }
  return true;
}

// Whether the bytes read are user information or host is unknown until an "@" or the end of the
// authority, so they collect in the buffer. An "@" moves them to username and password; the end
// rewinds so that host() reads what is left.
bool Parser::authority(int c) {
  if (c == '@') {
    // Only the last "@" ends the user information; earlier ones belong to it.
    if (at_sign_seen_) (password_token_seen_ ? url_.password : url_.username) += "%40";
    at_sign_seen_ = true;
    std::string_view rest = buffer_;
    if (!password_token_seen_) {
      // The first colon splits name from password, and later ones stay in the password. Without a
      // colon, substr(0, npos) gives the whole text to the username.
      const size_t colon = rest.find(':');
      append_percent_encoded(url_.username, rest.substr(0, colon), PercentEncodeSet::Userinfo);
      rest = colon == rest.npos ? std::string_view() : rest.substr(colon + 1);
      password_token_seen_ = colon != std::string_view::npos;
    }
    append_percent_encoded(url_.password, rest, PercentEncodeSet::Userinfo);
    buffer_.clear();
    return true;
  }
  if (c == END || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
    if (at_sign_seen_ && buffer_.empty()) return false;
    // Goes back to just before the first buffered byte, so the increment lands on the host's
    // start. This works because the buffer holds the raw input bytes, one for one.
    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = State::Host;
    return true;
  }
  buffer_ += take_run(delimiters("@/?#", "@/?#\\"));
  return true;
}

bool Parser::host(int c) {
  if (c == ':' && !inside_brackets_) {
    // A port needs a host before it, whatever the scheme.
    if (buffer_.empty()) return false;
    auto parsed = parse_host(buffer_, !special());
    if (!parsed) return false;
    url_.host = std::move(*parsed);
    buffer_.clear();
    state_ = State::Port;
    return true;
  }
  if (c == END || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
    --pointer_;
    // Special schemes need a host; for others the empty text goes on to parse_host().
    if (special() && buffer_.empty()) return false;
    auto parsed = parse_host(buffer_, !special());
    if (!parsed) return false;
    url_.host = std::move(*parsed);
    buffer_.clear();
    state_ = State::PathStart;
    return true;
  }
  if (c == '[' || c == ']') {
    // Inside brackets a ":" belongs to the IPv6 address, not to the port.
    inside_brackets_ = c == '[';
    buffer_.push_back(static_cast<char>(c));
  } else {
    // The run always includes the current byte, even a stop such as the ":" in "[::1]", so the
    // pointer keeps moving forward.
    buffer_ += take_run(delimiters(":/?#[]", ":/?#[]\\"));
  }
  return true;
}

bool Parser::port(int c) {
  if (is_ascii_digit(c)) {
    buffer_.push_back(static_cast<char>(c));
    return true;
  }
  if (c != END && c != '/' && c != '?' && c != '#' && !(special() && c == '\\')) return false;
  if (!buffer_.empty()) {
    uint32_t value = 0;
    for (char digit : buffer_) {
      value = value * 10 + static_cast<uint32_t>(digit - '0');
      // Checking after each digit keeps the value at 65535 or less before the next multiplication,
      // so it can't overflow however many digits follow. Leading zeros are harmless: "0080" is 80.
      if (value > 65535) return false;
    }
    const auto number = static_cast<uint16_t>(value);
    // The scheme's default port is stored as no port, so both spellings give the same record.
    url_.port = default_port(url_.scheme) == number ? std::nullopt : std::optional(number);
    buffer_.clear();
  }
  state_ = State::PathStart;
  --pointer_;
  return true;
}

bool Parser::path_start(int c) {
  if (special()) {
    state_ = State::Path;
    if (c != '/' && c != '\\') --pointer_;
  } else if (c == '?') {
    url_.query.emplace();
    state_ = State::Query;
  } else if (c == '#') {
    url_.fragment.emplace();
    state_ = State::Fragment;
  } else if (c != END) {
    state_ = State::Path;
    if (c != '/') --pointer_;
  }
  return true;
}

// Collects one encoded segment in the buffer and adds it to the path at the next slash, "?", "#"
// or END.
bool Parser::path(int c) {
  const bool slash = c == '/' || (special() && c == '\\');
  if (c != END && !slash && c != '?' && c != '#') {
    append_percent_encoded(buffer_, take_run(delimiters("/?#", "/?#\\")), PercentEncodeSet::Path);
    return true;
  }
  if (is_double_dot_segment(buffer_)) {
    shorten_path();
    // A final ".." names a directory, so an empty segment leaves a trailing slash: "/a/b/.."
    // becomes "/a/". With a slash after it, the next segment supplies that slash: "/a/b/../c"
    // becomes "/a/c".
    if (!slash) append_segment("");
  } else if (is_single_dot_segment(buffer_)) {
    if (!slash) append_segment("");
  } else {
    // Only the first segment can be a drive; a later "C|" stays as written.
    if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
      buffer_[1] = ':';
    }
    append_segment(buffer_);
  }
  buffer_.clear();
  if (c == '?') {
    url_.query.emplace();
    state_ = State::Query;
  } else if (c == '#') {
    url_.fragment.emplace();
    state_ = State::Fragment;
  }
  return true;
}

bool Parser::opaque_path(int c) {
  if (c == '?') {
    url_.query.emplace();
    state_ = State::Query;
  } else if (c == '#') {
    url_.fragment.emplace();
    state_ = State::Fragment;
  } else if (c == ' ') {
    // A space right before the query or fragment is encoded so that it survives
    // serialisation and parsing again.
    const std::string_view rest = remaining();
    // Runs stop at spaces, so each one is judged alone: in "x:a  ?q" the first stays and the
    // second becomes "%20".
    url_.path += rest.starts_with('?') || rest.starts_with('#') ? "%20" : " ";
  } else if (c != END) {
    append_percent_encoded(url_.path, take_run(" ?#"), PercentEncodeSet::C0Control);
  }
  return true;
}

bool Parser::query(int c) {
  if (c == '#') {
    url_.fragment.emplace();
    state_ = State::Fragment;
  } else if (c != END) {
    // Only "#" ends a query; a further "?" is part of it.
    append_percent_encoded(*url_.query, take_run("#"),
                           special() ? PercentEncodeSet::SpecialQuery : PercentEncodeSet::Query);
  }
  return true;
}

}  // namespace detail

namespace {

// Strips leading and trailing C0 controls and spaces, and removes tabs and newlines.
std::string_view clean_input(std::string_view input, std::string& storage) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
  // stripped as if they were controls.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
    input.remove_prefix(1);
  }
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
    input.remove_suffix(1);
  }
  // Input without tabs or newlines is returned as a view of itself, uncopied. Otherwise the view
  // points into `storage`, which must outlive it.
  if (input.find_first_of("\t\n\r") == input.npos) return input;
  storage.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') storage.push_back(c);
  }
  return storage;
}

}  // namespace

std::optional<Url> parse(std::string_view input, const Url* base) {
  // The parser holds only a view of its input, so this string and `cleaned` have to live until
  // run() returns.
  std::string valid;
  if (!detail::is_valid_utf8(input)) {
    valid = detail::to_valid_utf8(input);
    input = valid;
  }
  std::string cleaned;
  return detail::Parser(clean_input(input, cleaned), base).run();
}

}  // namespace orv::url
