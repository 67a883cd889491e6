#pragma once

// The host of a URL: what kind it is and its value, as the URL parser produces it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv::url {

enum class HostKind {
  Domain,  // an ASCII domain name, lower case (international names in their xn-- form)
  IPv4,
  IPv6,
  Opaque,  // the host of a non-special URL, percent-encoded as typed
  Empty,   // "file:///x" and "scheme://" + nothing
};

// The eight 16-bit pieces of an IPv6 address, most significant first.
using Ipv6Address = std::array<uint16_t, 8>;

class Host {
 public:
  static Host domain(std::string ascii_domain);
  static Host ipv4(uint32_t address);
  static Host ipv6(const Ipv6Address& address);
  static Host opaque(std::string encoded);
  static Host empty();

  HostKind kind() const { return kind_; }
  // The host as it appears in a URL: "example.com", "10.0.0.1", "[::1]", "".
  const std::string& serialized() const { return serialized_; }
  // Meaningful only for the matching kind; zero otherwise.
  uint32_t ipv4_address() const { return ipv4_; }
  const Ipv6Address& ipv6_address() const { return ipv6_; }

  // Same kind and same value: a domain never equals an address.
  friend bool operator==(const Host& a, const Host& b) {
    return a.kind_ == b.kind_ && a.serialized_ == b.serialized_;
  }

 private:
  Host(HostKind kind, std::string serialized) : kind_(kind), serialized_(std::move(serialized)) {}

  HostKind kind_;
  std::string serialized_;
  uint32_t ipv4_ = 0;
  Ipv6Address ipv6_{};
};

// The host parser: `input` is the host text of a URL, still percent-encoded, as valid UTF-8.
// `is_opaque` is true for non-special schemes.
std::optional<Host> parse_host(std::string_view input, bool is_opaque);

// The IPv4 parser, which accepts the legacy forms (fewer than four parts, octal, hex).
std::optional<uint32_t> parse_ipv4(std::string_view input);
// The IPv6 parser; `input` is the text between the brackets.
std::optional<Ipv6Address> parse_ipv6(std::string_view input);

std::string serialize_ipv4(uint32_t address);
// Lower-case hex, the longest run of two or more zero pieces compressed to "::".
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace orv::url
