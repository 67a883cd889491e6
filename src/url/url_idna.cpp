#include "url/url_idna.hpp"

#include <algorithm>
#include <cstdint>

#include "url/idna_lookup.hpp"
#include "url/url_punycode.hpp"
#include "url/url_utf8.hpp"

namespace orv::url {
namespace {

// International domains are mapped through the IDNA library and Punycode, whose cost grows
// faster than the input; no real domain comes near this size.
constexpr size_t MAX_INTERNATIONAL_DOMAIN_BYTES = 4096;

// Forbidden host code points, C0 controls, space, "%" and DEL.
bool is_forbidden_domain_code_point(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 0x20 || byte == 0x7F ||
         std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos;
}

char lower_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return lower_ascii(c); });
  return out;
}

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && lower_ascii(label.substr(0, 4)) == "xn--";
}

// The characters that non-transitional processing keeps but transitional processing maps.
bool is_deviation(char32_t c) {
  return c == 0xDF || c == 0x3C2 || c == 0x200C || c == 0x200D;
}

// Joiners and right-to-left text need the contextual and bidi checks that only the strict
// path runs; the permissive path leaves them alone.
bool needs_contextual_checks(std::u32string_view label) {
  return std::any_of(label.begin(), label.end(), [](char32_t c) {
    return c == 0x200C || c == 0x200D || (c >= 0x0590 && c <= 0x08FF) ||
           (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
           (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
  });
}

// Maps a short piece of a label with transitional processing, which checks each code point
// against the UTS #46 table but skips the IDNA2008 rules. The piece holds no deviation.
std::optional<std::string> map_piece(std::u32string_view piece) {
  auto lookup =
      detail::idna_lookup(detail::encode_utf8(piece), detail::IdnaProcessing::Transitional);
  if (!lookup.ascii) return std::nullopt;
  const std::string& ascii = *lookup.ascii;
  if (ascii.find('.') != ascii.npos) return std::nullopt;
  if (!starts_with_ace_prefix(ascii)) return ascii;
  auto decoded = detail::punycode_decode(std::string_view(ascii).substr(4));
  if (!decoded) return std::nullopt;
  return detail::encode_utf8(*decoded);
}

bool is_ascii_alphanumeric(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Maps a label piece by piece. A piece is an ASCII alphanumeric with the non-ASCII run that
// follows it, or a non-ASCII run on its own; other ASCII characters and the deviations stand
// alone. No NFC composition crosses these boundaries, so the pieces map as the whole label
// would, and none is long enough to trip the library's length limits.
std::optional<std::string> map_label_in_pieces(std::u32string_view label) {
  auto in_run = [&](size_t i) { return label[i] >= 0x80 && !is_deviation(label[i]); };
  std::string mapped;
  size_t i = 0;
  while (i < label.size()) {
    const char32_t c = label[i];
    size_t end = i + 1;
    if (is_ascii_alphanumeric(c) || in_run(i)) {
      while (end < label.size() && in_run(end)) ++end;
    }
    if (end == i + 1 && !in_run(i)) {
      detail::append_utf8(mapped,
                          c < 0x80 ? static_cast<char32_t>(lower_ascii(static_cast<char>(c))) : c);
    } else {
      auto piece = map_piece(label.substr(i, end - i));
      if (!piece) return std::nullopt;
      mapped += *piece;
    }
    i = end;
  }
  return mapped;
}

// A label the strict path refused for IDNA2008 reasons only.
std::optional<std::string> permissive_label_to_ascii(std::string_view label) {
  if (detail::is_ascii(label)) {
    // An A-label is valid when its decoded form is already fully mapped.
    auto decoded = detail::punycode_decode(label.substr(4));
    if (!decoded || needs_contextual_checks(*decoded)) return std::nullopt;
    auto mapped = map_label_in_pieces(*decoded);
    if (!mapped || *mapped != detail::encode_utf8(*decoded)) return std::nullopt;
    return lower_ascii(label);
  }
  const std::u32string code_points = detail::decode_utf8(label);
  if (needs_contextual_checks(code_points)) return std::nullopt;
  auto mapped = map_label_in_pieces(code_points);
  if (!mapped) return std::nullopt;
  if (detail::is_ascii(*mapped)) return mapped;
  auto encoded = detail::punycode_encode(detail::decode_utf8(*mapped));
  if (!encoded) return std::nullopt;
  return "xn--" + *encoded;
}

std::optional<std::string> label_to_ascii(std::string_view label) {
  if (detail::is_ascii(label) && !starts_with_ace_prefix(label)) return lower_ascii(label);
  auto lookup = detail::idna_lookup(label, detail::IdnaProcessing::Nontransitional);
  if (lookup.ascii) return lookup.ascii;
  if (!lookup.refused_by_idna2008_only) return std::nullopt;
  return permissive_label_to_ascii(label);
}

// Length of the label separator (".", U+3002, U+FF0E, U+FF61) at `i`, or 0.
size_t separator_length(std::string_view domain, size_t i) {
  if (domain[i] == '.') return 1;
  const std::string_view rest = domain.substr(i);
  for (std::string_view dot : {"\xE3\x80\x82", "\xEF\xBC\x8E", "\xEF\xBD\xA1"}) {
    if (rest.starts_with(dot)) return dot.size();
  }
  return 0;
}

std::optional<std::string> international_domain_to_ascii(std::string_view domain) {
  if (domain.size() > MAX_INTERNATIONAL_DOMAIN_BYTES) return std::nullopt;
  // The library reads NUL-terminated text; a NUL is a forbidden code point anyway.
  if (domain.find('\0') != domain.npos) return std::nullopt;
  if (auto whole = detail::idna_lookup(domain, detail::IdnaProcessing::Nontransitional);
      whole.ascii) {
    return whole.ascii;
  }

  std::string ascii;
  size_t label_start = 0;
  for (size_t i = 0; i <= domain.size(); ++i) {
    const size_t separator = i < domain.size() ? separator_length(domain, i) : 1;
    if (separator == 0) continue;
    auto label = label_to_ascii(domain.substr(label_start, i - label_start));
    if (!label) return std::nullopt;
    ascii += *label;
    if (i < domain.size()) ascii.push_back('.');
    i += separator - 1;
    label_start = i + 1;
  }
  return ascii;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  // ASCII names are only lower-cased: like the web's engines, their "xn--" labels are
  // taken as they are.
  std::optional<std::string> ascii =
      detail::is_ascii(domain) ? lower_ascii(domain) : international_domain_to_ascii(domain);
  if (!ascii || ascii->empty()) return std::nullopt;
  if (std::any_of(ascii->begin(), ascii->end(), is_forbidden_domain_code_point)) {
    return std::nullopt;
  }
  return ascii;
}

}  // namespace orv::url
