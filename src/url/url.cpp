#include "url/url.hpp"

#include <array>

#include "url/url_record.hpp"

namespace orv::url {
namespace {

struct SpecialScheme {
  std::string_view name;
  std::optional<uint16_t> port;
};

constexpr std::array<SpecialScheme, 6> SPECIAL_SCHEMES = {{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  for (const auto& special : SPECIAL_SCHEMES) {
    if (special.name == scheme) return true;
  }
  return false;
}

std::optional<uint16_t> default_port(std::string_view scheme) {
  for (const auto& special : SPECIAL_SCHEMES) {
    if (special.name == scheme) return special.port;
  }
  return std::nullopt;
}

Origin Origin::tuple(std::string scheme, Host host, std::optional<uint16_t> port) {
  Origin origin;
  origin.scheme_ = std::move(scheme);
  origin.host_ = std::move(host);
  origin.port_ = port;
  return origin;
}

std::string Origin::serialize() const {
  if (is_opaque()) return "null";
  std::string out = scheme_;
  out += "://";
  out += host_->serialized();
  if (port_) {
    out += ':';
    out += std::to_string(*port_);
  }
  return out;
}

bool operator==(const Origin& a, const Origin& b) {
  if (a.is_opaque() || b.is_opaque()) return false;
  return a.scheme_ == b.scheme_ && *a.host_ == *b.host_ && a.port_ == b.port_;
}

std::string_view Url::port() const {
  return port_ ? view(host_end_ + 1, port_end_) : std::string_view();
}

std::optional<std::string_view> Url::query() const {
  if (query_begin_ == std::string::npos) return std::nullopt;
  return view(query_begin_ + 1, query_end());
}

std::string_view Url::search() const {
  if (query_begin_ == std::string::npos || query_begin_ + 1 == query_end()) return {};
  return view(query_begin_, query_end());
}

std::optional<std::string_view> Url::fragment() const {
  if (fragment_begin_ == std::string::npos) return std::nullopt;
  return view(fragment_begin_ + 1, href_.size());
}

std::string_view Url::hash() const {
  if (fragment_begin_ == std::string::npos || fragment_begin_ + 1 == href_.size()) return {};
  return view(fragment_begin_, href_.size());
}

std::optional<HostKind> Url::host_kind() const {
  if (!host_) return std::nullopt;
  return host_->kind();
}

std::optional<uint32_t> Url::ipv4() const {
  if (!host_ || host_->kind() != HostKind::IPv4) return std::nullopt;
  return host_->ipv4_address();
}

std::optional<Ipv6Address> Url::ipv6() const {
  if (!host_ || host_->kind() != HostKind::IPv6) return std::nullopt;
  return host_->ipv6_address();
}

Origin Url::origin() const {
  const std::string_view own_scheme = scheme();
  if (own_scheme == "blob") {
    // A blob URL belongs to the origin of the http(s) URL it was made from.
    auto inner = parse(pathname());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) {
      return inner->origin();
    }
    return Origin::opaque();
  }
  if (own_scheme == "file" || !is_special() || !host_) return Origin::opaque();
  return Origin::tuple(std::string(own_scheme), *host_, port_);
}

void Url::reset_path_to_root() {
  if (!host_ || opaque_path_) return;
  UrlRecord record = UrlRecord::from(*this);
  record.path.assign(1, '/');
  *this = record.to_url();
}

void Url::clear_query() {
  UrlRecord record = UrlRecord::from(*this);
  record.query.reset();
  *this = record.to_url();
}

UrlRecord UrlRecord::from(const Url& url) {
  UrlRecord record;
  record.scheme = url.scheme();
  record.username = url.username();
  record.password = url.password();
  record.host = url.host_;
  record.port = url.port_;
  record.path = url.pathname();
  record.opaque_path = url.opaque_path_;
  if (auto query = url.query()) record.query = std::string(*query);
  if (auto fragment = url.fragment()) record.fragment = std::string(*fragment);
  return record;
}

Url UrlRecord::to_url() const {
  Url url;
  std::string& out = url.href_;
  const std::string port_text = port ? std::to_string(*port) : std::string();
  out.reserve(scheme.size() + username.size() + password.size() + path.size() + 16 +
              (host ? host->serialized().size() : 0) + port_text.size() +
              (query ? query->size() : 0) + (fragment ? fragment->size() : 0));
  out += scheme;
  url.scheme_end_ = out.size();
  out += ':';
  if (host) {
    out += "//";
    url.username_begin_ = url.username_end_ = out.size();
    if (!username.empty() || !password.empty()) {
      out += username;
      url.username_end_ = out.size();
      if (!password.empty()) out += ':';
      url.password_begin_ = out.size();
      out += password;
      url.password_end_ = out.size();
      out += '@';
    } else {
      url.password_begin_ = url.password_end_ = out.size();
    }
    url.host_begin_ = out.size();
    out += host->serialized();
    url.host_end_ = out.size();
    if (port) {
      out += ':';
      out += port_text;
    }
    url.port_end_ = out.size();
  } else {
    url.username_begin_ = url.username_end_ = url.password_begin_ = url.password_end_ =
        url.host_begin_ = url.host_end_ = url.port_end_ = out.size();
    // Without "/.", a path whose first segment is empty would read back as a host.
    if (!opaque_path && path.starts_with("//")) out += "/.";
  }
  url.path_begin_ = out.size();
  out += path;
  url.path_end_ = out.size();
  if (query) {
    url.query_begin_ = out.size();
    out += '?';
    out += *query;
  }
  if (fragment) {
    url.fragment_begin_ = out.size();
    out += '#';
    out += *fragment;
  }
  url.host_ = host;
  url.port_ = port;
  url.opaque_path_ = opaque_path;
  return url;
}

}  // namespace orv::url
