// libFuzzer target for the URL parser and its companions.
//
// Properties checked on every input, with and without a base:
// - parsing never crashes, hangs or trips a sanitizer, whatever the bytes;
// - a parsed URL's serialisation is ASCII and parses again, without a base, to the same
//   serialisation (the parser's output is a fixed point);
// - the pattern written for a tuple origin is valid and matches the URL it came from;
// - a query's form pairs survive serialising and parsing again.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/form_urlencoded.hpp"
#include "url/url.hpp"
#include "url/url_pattern.hpp"

namespace {

constexpr std::string_view FIXED_BASES[] = {
    "http://example.com/a/b?c#d",
    "file:///C:/x/y",
    "file://host/share/",
    "sc://h/p/q",
    "sc:opaque",
    "about:blank",
    "https://[::1]:8080/",
    "ws://a@b:1/",
};

void require(bool condition, const char* what) {
  if (!condition) {
    std::fputs(what, stderr);
    std::fputc('\n', stderr);
    std::abort();
  }
}

void check(const orv::url::Url& url) {
  const std::string& href = url.href();
  for (char c : href) require(static_cast<unsigned char>(c) < 0x80, "href is not ASCII");

  const auto again = orv::url::parse(href);
  require(again.has_value(), "href does not parse again");
  require(again->href() == href, "href changes when parsed again");

  // Every component is a slice of the serialisation.
  const size_t total =
      url.protocol().size() + url.pathname().size() + url.search().size() + url.hash().size();
  require(total <= href.size(), "components longer than href");

  const auto origin = url.origin();
  if (!origin.is_opaque() && url.scheme() != "blob") {
    const std::string pattern = orv::url::remote_url_pattern(url);
    require(orv::url::is_valid_url_pattern(pattern), "pattern of an origin is invalid");
    require(orv::url::url_pattern_matches(pattern, url), "pattern misses its own URL");
  }

  if (const auto query = url.query()) {
    const auto pairs = orv::url::parse_form_urlencoded(*query);
    const auto reparsed =
        orv::url::parse_form_urlencoded(orv::url::serialize_form_urlencoded(pairs));
    require(reparsed == pairs, "form pairs change when serialised and parsed again");
  }
}

void parse_and_check(std::string_view input, const orv::url::Url* base) {
  if (auto url = orv::url::parse(input, base)) check(*url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  parse_and_check(bytes, nullptr);
  if (bytes.empty()) return 0;

  // The first byte picks a base: one of the fixed ones, or (when the rest holds a 0xFF
  // byte) the text before that byte, with the text after it as the input.
  const auto selector = static_cast<unsigned char>(bytes[0]);
  const std::string_view rest = bytes.substr(1);
  if (selector < std::size(FIXED_BASES) * 16) {
    const auto base = orv::url::parse(FIXED_BASES[selector % std::size(FIXED_BASES)]);
    parse_and_check(rest, &*base);
  } else if (const size_t split = rest.find('\xFF'); split != rest.npos) {
    if (const auto base = orv::url::parse(rest.substr(0, split))) {
      check(*base);
      parse_and_check(rest.substr(split + 1), &*base);
    }
  }
  return 0;
}
