/*
 * Converts labels between code points and Punycode. ASCII characters are copied first; each other
 * code point then becomes a variable-length base-36 number telling how far to advance through code
 * point values and positions. Encoder and decoder share adapt() and threshold() and must update
 * their state in step, or the digits would be read with the wrong weights. Bad digits, overflow
 * and invalid code points give nothing.
 */
#include "url/url_punycode.hpp"

#include <cstdint>
#include <limits>

namespace orv::url::detail {
namespace {

constexpr uint32_t BASE = 36;
constexpr uint32_t T_MIN = 1;
constexpr uint32_t T_MAX = 26;
constexpr uint32_t SKEW = 38;
constexpr uint32_t DAMP = 700;
constexpr uint32_t INITIAL_BIAS = 72;
constexpr uint32_t INITIAL_N = 128;
constexpr uint32_t MAX_VALUE = std::numeric_limits<uint32_t>::max();

uint32_t adapt(uint32_t delta, uint32_t points, bool first_time) {
  delta = first_time ? delta / DAMP : delta / 2;
  delta += delta / points;
  uint32_t k = 0;
  while (delta > ((BASE - T_MIN) * T_MAX) / 2) {
    delta /= BASE - T_MIN;
    k += BASE;
  }
  return k + (BASE - T_MIN + 1) * delta / (delta + SKEW);
}

// With the initial bias of 72, the thresholds for k = 36, 72 and 108 are 1, 1 and 26. A digit
// below its threshold ends the number.
uint32_t threshold(uint32_t k, uint32_t bias) {
  if (k <= bias) return T_MIN;
  if (k >= bias + T_MAX) return T_MAX;
  return k - bias;
}

char encode_digit(uint32_t digit) {
  return static_cast<char>(digit < 26 ? 'a' + digit : '0' + (digit - 26));
}

uint32_t decode_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0' + 26);
  if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a');
  if (c >= 'A' && c <= 'Z') return static_cast<uint32_t>(c - 'A');
  // One past the largest digit, which the decoder rejects.
  return BASE;
}

}  // namespace

std::optional<std::string> punycode_encode(std::u32string_view label) {
  std::string out;
  for (char32_t c : label) {
    if (c < 0x80) out.push_back(static_cast<char>(c));
  }
  const auto basic_count = static_cast<uint32_t>(out.size());
  uint32_t handled = basic_count;
  if (basic_count > 0) out.push_back('-');

  uint32_t n = INITIAL_N;
  uint32_t delta = 0;
  uint32_t bias = INITIAL_BIAS;
  while (handled < label.size()) {
    uint32_t next = MAX_VALUE;
    for (char32_t c : label) {
      if (c >= n && c < next) next = c;
    }
    // Checked before multiplying, since the product could wrap. `next` is never below n, as all
    // smaller code points are already handled.
    if (next - n > (MAX_VALUE - delta) / (handled + 1)) return std::nullopt;
    delta += (next - n) * (handled + 1);
    n = next;
    for (char32_t c : label) {
      if (c < n && ++delta == 0) return std::nullopt;
      if (c != n) continue;
      // For "bücher", delta is (252 - 128) * 6 + 1 = 745, written as "kva" after "bcher-".
      uint32_t q = delta;
      for (uint32_t k = BASE;; k += BASE) {
        const uint32_t t = threshold(k, bias);
        if (q < t) break;
        out.push_back(encode_digit(t + (q - t) % (BASE - t)));
        q = (q - t) / (BASE - t);
      }
      out.push_back(encode_digit(q));
      bias = adapt(delta, handled + 1, handled == basic_count);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

std::optional<std::u32string> punycode_decode(std::string_view encoded) {
  std::u32string out;
  // The last hyphen is the delimiter; earlier ones belong to the label.
  const size_t delimiter = encoded.rfind('-');
  size_t in = 0;
  if (delimiter != encoded.npos) {
    for (size_t i = 0; i < delimiter; ++i) {
      if (static_cast<unsigned char>(encoded[i]) >= 0x80) return std::nullopt;
      out.push_back(static_cast<unsigned char>(encoded[i]));
    }
    in = delimiter + 1;
  }

  uint32_t n = INITIAL_N;
  uint32_t i = 0;
  uint32_t bias = INITIAL_BIAS;
  while (in < encoded.size()) {
    const uint32_t old_i = i;
    uint32_t w = 1;
    for (uint32_t k = BASE;; k += BASE) {
      if (in >= encoded.size()) return std::nullopt;
      const uint32_t digit = decode_digit(encoded[in++]);
      if (digit >= BASE) return std::nullopt;
      if (digit > (MAX_VALUE - i) / w) return std::nullopt;
      i += digit * w;
      const uint32_t t = threshold(k, bias);
      if (digit < t) break;
      if (w > MAX_VALUE / (BASE - t)) return std::nullopt;
      w *= BASE - t;
    }
    const auto length = static_cast<uint32_t>(out.size() + 1);
    // `old_i` is 0 only in the first round, because i is at least 1 after each insertion.
    bias = adapt(i - old_i, length, old_i == 0);
    if (i / length > MAX_VALUE - n) return std::nullopt;
    // The quotient advances the code point and the remainder is the position: 745 with length 6
    // gives 128 + 124 = 252 at index 1.
    n += i / length;
    i %= length;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    out.insert(out.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return out;
}

}  // namespace orv::url::detail
