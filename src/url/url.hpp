#pragma once

// URLs as the WHATWG URL Standard parses and serialises them, which is how the web view sees
// them. A `Url` is a value holding its serialisation; the components it answers are views
// into that string, valid while the `Url` lives and is not changed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "url/url_host.hpp"

namespace orv::url {

// A URL's origin: a (scheme, host, port) tuple, or opaque. An opaque origin equals nothing,
// not even another copy of itself, since only identity could relate two of them.
class Origin {
 public:
  static Origin opaque() { return Origin(); }
  static Origin tuple(std::string scheme, Host host, std::optional<uint16_t> port);

  bool is_opaque() const { return !host_.has_value(); }
  // Meaningful for tuple origins only.
  const std::string& scheme() const { return scheme_; }
  const Host& host() const { return *host_; }
  // Absent when the scheme's default port applies.
  std::optional<uint16_t> port() const { return port_; }

  // "https://example.com:8443", or "null" when opaque.
  std::string serialize() const;

  friend bool operator==(const Origin& a, const Origin& b);

 private:
  Origin() = default;

  std::string scheme_;
  std::optional<Host> host_;
  std::optional<uint16_t> port_;
};

class Url;

// Parses `input` (any bytes; malformed UTF-8 reads as U+FFFD) against `base` when given.
// Answers nothing when the input is not a valid URL.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// The default port of a special scheme; nothing for "file" and non-special schemes.
std::optional<uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

class Url {
 public:
  const std::string& href() const { return href_; }
  std::string_view protocol() const { return view(0, scheme_end_ + 1); }  // "https:"
  std::string_view scheme() const { return view(0, scheme_end_); }        // "https"
  std::string_view username() const { return view(username_begin_, username_end_); }
  std::string_view password() const { return view(password_begin_, password_end_); }
  std::string_view host() const { return view(host_begin_, port_end_); }  // with ":port"
  std::string_view hostname() const { return view(host_begin_, host_end_); }
  std::string_view port() const;  // "" when absent or the scheme's default
  std::optional<uint16_t> port_number() const { return port_; }
  std::string_view pathname() const { return view(path_begin_, path_end_); }
  std::string_view search() const;  // "" or "?" and the query
  std::optional<std::string_view> query() const;
  std::string_view hash() const;  // "" or "#" and the fragment
  std::optional<std::string_view> fragment() const;

  Origin origin() const;

  bool has_host() const { return host_.has_value(); }
  // The host with its kind and value; nothing for URLs without a host ("mailto:x").
  const std::optional<Host>& host_value() const { return host_; }
  std::optional<HostKind> host_kind() const;
  std::optional<uint32_t> ipv4() const;
  std::optional<Ipv6Address> ipv6() const;

  bool has_opaque_path() const { return opaque_path_; }
  bool is_special() const { return is_special_scheme(scheme()); }

  // Makes the path "/" (URLs with a host only; others are left as they are).
  void reset_path_to_root();
  void clear_query();

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend struct UrlRecord;

  Url() = default;
  std::string_view view(size_t begin, size_t end) const {
    return std::string_view(href_).substr(begin, end - begin);
  }
  size_t query_end() const {
    return fragment_begin_ == std::string::npos ? href_.size() : fragment_begin_;
  }

  std::string href_;
  size_t scheme_end_ = 0;
  size_t username_begin_ = 0, username_end_ = 0;
  size_t password_begin_ = 0, password_end_ = 0;
  size_t host_begin_ = 0, host_end_ = 0, port_end_ = 0;
  size_t path_begin_ = 0, path_end_ = 0;
  size_t query_begin_ = std::string::npos;     // the "?"
  size_t fragment_begin_ = std::string::npos;  // the "#"
  std::optional<Host> host_;
  std::optional<uint16_t> port_;
  bool opaque_path_ = false;
};

}  // namespace orv::url
