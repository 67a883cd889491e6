#include "url/url_host.hpp"

#include <algorithm>

#include "url/percent_encoding.hpp"
#include "url/url_idna.hpp"
#include "url/url_utf8.hpp"

namespace orv::url {
namespace {

// Any IPv4 part above this is out of range whatever its position; saturating here keeps
// huge digit strings from overflowing.
constexpr uint64_t NUMBER_CEILING = uint64_t{1} << 40;

bool is_forbidden_host_code_point(char c) {
  static constexpr char FORBIDDEN[] = "\0\t\n\r #/:<>?@[\\]^|";
  return std::string_view(FORBIDDEN, sizeof FORBIDDEN - 1).find(c) != std::string_view::npos;
}

int digit_value(char c, int radix) {
  int value = radix;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  }
  return value < radix ? value : -1;
}

int hex_value(char c) {
  return digit_value(c, 16);
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// One dot-separated part of an IPv4 address: decimal, "0x" hex or "0" octal.
std::optional<uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  uint64_t value = 0;
  for (char c : input) {
    const int digit = digit_value(c, radix);
    if (digit < 0) return std::nullopt;
    value = std::min(value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit),
                     NUMBER_CEILING);
  }
  return value;
}

bool ends_in_a_number(std::string_view input) {
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  const size_t dot = input.rfind('.');
  const std::string_view last = dot == input.npos ? input : input.substr(dot + 1);
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<Host> parse_opaque_host(std::string_view input) {
  if (std::any_of(input.begin(), input.end(), is_forbidden_host_code_point)) return std::nullopt;
  if (input.empty()) return Host::empty();
  return Host::opaque(percent_encode(input, PercentEncodeSet::C0Control));
}

}  // namespace

Host Host::domain(std::string ascii_domain) {
  return Host(HostKind::Domain, std::move(ascii_domain));
}

Host Host::ipv4(uint32_t address) {
  Host host(HostKind::IPv4, serialize_ipv4(address));
  host.ipv4_ = address;
  return host;
}

Host Host::ipv6(const Ipv6Address& address) {
  std::string bracketed(1, '[');
  bracketed += serialize_ipv6(address);
  bracketed.push_back(']');
  Host host(HostKind::IPv6, std::move(bracketed));
  host.ipv6_ = address;
  return host;
}

Host Host::opaque(std::string encoded) {
  return Host(HostKind::Opaque, std::move(encoded));
}

Host Host::empty() {
  return Host(HostKind::Empty, std::string());
}

std::optional<Host> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return Host::ipv6(*address);
  }
  if (is_opaque) return parse_opaque_host(input);
  // Percent-decoded bytes are read as UTF-8 with malformed sequences as U+FFFD, which no
  // domain accepts.
  const std::string domain = detail::to_valid_utf8(percent_decode(input));
  auto ascii_domain = domain_to_ascii(domain);
  if (!ascii_domain) return std::nullopt;
  if (ends_in_a_number(*ascii_domain)) {
    auto address = parse_ipv4(*ascii_domain);
    if (!address) return std::nullopt;
    return Host::ipv4(*address);
  }
  return Host::domain(std::move(*ascii_domain));
}

std::optional<uint32_t> parse_ipv4(std::string_view input) {
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  uint64_t numbers[4];
  size_t count = 0;
  size_t start = 0;
  while (true) {
    if (count == 4) return std::nullopt;
    const size_t dot = input.find('.', start);
    const std::string_view part = input.substr(start, dot == input.npos ? input.npos : dot - start);
    auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == input.npos) break;
    start = dot + 1;
  }
  for (size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const uint64_t last = numbers[count - 1];
  if (last >= (uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  uint64_t address = last;
  for (size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(address);
}

std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  size_t piece_index = 0;
  std::optional<size_t> compress;
  size_t pointer = 0;
  auto at = [&](size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
  };

  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    compress = ++piece_index;
  }
  while (at(pointer) != -1) {
    if (piece_index == 8) return std::nullopt;
    if (at(pointer) == ':') {
      if (compress) return std::nullopt;
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    while (length < 4 && at(pointer) != -1 && hex_value(input[pointer]) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(input[pointer]));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return std::nullopt;
      pointer -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(pointer) != -1) {
        if (numbers_seen > 0) {
          if (at(pointer) != '.' || numbers_seen >= 4) return std::nullopt;
          ++pointer;
        }
        if (at(pointer) == -1 || !is_digit(input[pointer])) return std::nullopt;
        std::optional<unsigned> ipv4_piece;
        while (at(pointer) != -1 && is_digit(input[pointer])) {
          const unsigned number = static_cast<unsigned>(input[pointer] - '0');
          // A part never has a leading zero.
          if (ipv4_piece == 0u) return std::nullopt;
          ipv4_piece = ipv4_piece.value_or(0) * 10 + number;
          if (*ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        address[piece_index] = static_cast<uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(pointer) == ':') {
      ++pointer;
      if (at(pointer) == -1) return std::nullopt;
    } else if (at(pointer) != -1) {
      return std::nullopt;
    }
    address[piece_index++] = static_cast<uint16_t>(value);
  }
  if (compress) {
    size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv4(uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of at least two zero pieces is written as "::".
  std::optional<size_t> compress;
  size_t longest = 1;
  for (size_t i = 0; i < 8;) {
    size_t run = 0;
    while (i + run < 8 && address[i + run] == 0) ++run;
    if (run > longest) {
      longest = run;
      compress = i;
    }
    i += run == 0 ? 1 : run;
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < 8; ++i) {
    if (compress && i == *compress) {
      out += i == 0 ? "::" : ":";
      i += longest - 1;
      continue;
    }
    const uint16_t piece = address[i];
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned nibble = (piece >> shift) & 0xF;
      if (leading && nibble == 0 && shift != 0) continue;
      leading = false;
      out.push_back(HEX[nibble]);
    }
    if (i != 7) out.push_back(':');
  }
  return out;
}

}  // namespace orv::url
