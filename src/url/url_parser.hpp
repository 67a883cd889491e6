#pragma once

// The basic URL parser's state machine, shared by url_parser.cpp (most states) and
// url_parser_file.cpp (the states and quirks of file: URLs).
//
// The input is walked byte by byte: every character the states look at is ASCII, and the
// bytes of other code points are percent-encoded or copied as a whole, so this gives the same
// result as walking code points. Runs of bytes that a state treats alike are taken in one
// step, which keeps long inputs cheap.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.hpp"
#include "url/url_record.hpp"

namespace orv::url::detail {

inline constexpr int END = -1;

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

inline bool is_ascii_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Two code points: an ASCII letter, then ":" or "|" (normalised: ":").
bool is_windows_drive_letter(std::string_view text);
bool is_normalized_windows_drive_letter(std::string_view text);

class Parser {
 public:
  Parser(std::string_view input, const Url* base) : input_(input) {
    if (base) base_ = UrlRecord::from(*base);
  }

  std::optional<Url> run();

 private:
  int at(std::ptrdiff_t i) const {
    return i >= 0 && i < size() ? static_cast<unsigned char>(input_[static_cast<size_t>(i)]) : END;
  }
  std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(input_.size()); }
  std::string_view remaining() const {
    return pointer_ + 1 >= size() ? std::string_view()
                                  : input_.substr(static_cast<size_t>(pointer_ + 1));
  }
  std::string_view from_pointer() const {
    return pointer_ >= size() ? std::string_view() : input_.substr(static_cast<size_t>(pointer_));
  }
  bool special() const { return is_special_scheme(url_.scheme); }
  // The byte at the pointer and those after it up to (not including) the next of `stops`,
  // or to the end; states that treat such a run alike take it at once and move the pointer
  // to its last byte.
  std::string_view take_run(std::string_view stops) {
    const auto start = static_cast<size_t>(pointer_);
    const size_t end = std::min(input_.find_first_of(stops, start + 1), input_.size());
    pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
    return input_.substr(start, end - start);
  }
  std::string_view delimiters(std::string_view plain, std::string_view with_backslash) const {
    return special() ? with_backslash : plain;
  }

  void shorten_path();
  void append_segment(std::string_view segment) {
    url_.path.push_back('/');
    url_.path += segment;
  }
  void copy_base_authority();
  bool step(int c);  // false: the input is not a URL

  bool scheme_start(int c);
  bool scheme(int c);
  bool no_scheme(int c);
  bool relative(int c);
  bool relative_slash(int c);
  bool authority(int c);
  bool host(int c);
  bool port(int c);
  bool file(int c);
  bool file_slash(int c);
  bool file_host(int c);
  bool path_start(int c);
  bool path(int c);
  bool opaque_path(int c);
  bool query(int c);

  std::string_view input_;
  std::optional<UrlRecord> base_;
  UrlRecord url_;
  State state_ = State::SchemeStart;
  std::string buffer_;
  std::ptrdiff_t pointer_ = 0;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

}  // namespace orv::url::detail
