// The URL type's own interface beyond the conformance data: host kinds and values, origins,
// resolving against the panel address, the normalising setters, and hostile input.

#include <gtest/gtest.h>

#include <string>

#include "url/url.hpp"

namespace {

using orv::url::HostKind;
using orv::url::Ipv6Address;
using orv::url::parse;

struct HostCase {
  const char* input;
  std::optional<HostKind> kind;
  const char* hostname;
  std::optional<uint32_t> ipv4 = std::nullopt;
  std::optional<Ipv6Address> ipv6 = std::nullopt;
};

class UrlHost : public testing::TestWithParam<HostCase> {};

TEST_P(UrlHost, ExposesKindAndValue) {
  const HostCase& c = GetParam();
  const auto url = parse(c.input);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->host_kind(), c.kind);
  EXPECT_EQ(url->hostname(), c.hostname);
  EXPECT_EQ(url->ipv4(), c.ipv4);
  EXPECT_EQ(url->ipv6(), c.ipv6);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UrlHost,
    testing::Values(
        HostCase{"https://Painel.Example.COM./x", HostKind::Domain, "painel.example.com."},
        HostCase{"https://bücher.example/", HostKind::Domain, "xn--bcher-kva.example"},
        HostCase{"http://192.168.1.20:8080/", HostKind::IPv4, "192.168.1.20", 0xC0A80114},
        // The legacy forms: hex, octal, fewer parts, one plain number.
        HostCase{"http://0x7f.1/", HostKind::IPv4, "127.0.0.1", 0x7F000001},
        HostCase{"http://0300.0250.1.1/", HostKind::IPv4, "192.168.1.1", 0xC0A80101},
        HostCase{"http://3232235777/", HostKind::IPv4, "192.168.1.1", 0xC0A80101},
        HostCase{"http://[FD12::1]/", HostKind::IPv6, "[fd12::1]", std::nullopt,
                 Ipv6Address{0xFD12, 0, 0, 0, 0, 0, 0, 1}},
        HostCase{"http://[::ffff:192.168.1.1]/", HostKind::IPv6, "[::ffff:c0a8:101]", std::nullopt,
                 Ipv6Address{0, 0, 0, 0, 0, 0xFFFF, 0xC0A8, 0x0101}},
        HostCase{"http://[1:0:0:2:0:0:0:3]/", HostKind::IPv6, "[1:0:0:2::3]", std::nullopt,
                 Ipv6Address{1, 0, 0, 2, 0, 0, 0, 3}},
        HostCase{"sc://Ex%41mple/", HostKind::Opaque, "Ex%41mple"},
        HostCase{"file:///etc/hosts", HostKind::Empty, ""},
        HostCase{"mailto:someone@example.com", std::nullopt, ""}));

TEST(UrlOrigin, TupleOriginsCompareBySchemeHostAndPort) {
  const auto panel = parse("https://painel.example.com/admin");
  EXPECT_EQ(panel->origin(), parse("https://painel.example.com:443/chat?x#y")->origin());
  EXPECT_EQ(panel->origin(), parse("https://user:pw@painel.example.com/")->origin());
  EXPECT_FALSE(panel->origin() == parse("http://painel.example.com/")->origin());
  EXPECT_FALSE(panel->origin() == parse("https://painel.example.com:8443/")->origin());
  EXPECT_FALSE(panel->origin() == parse("https://example.com/")->origin());
  EXPECT_EQ(parse("https://painel.example.com:8443/")->origin().serialize(),
            "https://painel.example.com:8443");
}

TEST(UrlOrigin, OpaqueOriginEqualsNothingNotEvenItself) {
  for (const char* input : {"data:text/plain,hi", "file:///tmp/x", "blob:abc", "sc://host/"}) {
    SCOPED_TRACE(input);
    const auto url = parse(input);
    ASSERT_TRUE(url.has_value());
    const auto origin = url->origin();
    EXPECT_TRUE(origin.is_opaque());
    EXPECT_EQ(origin.serialize(), "null");
    EXPECT_FALSE(origin == origin);
  }
}

TEST(UrlResolve, PanelPathsResolveAgainstThePanelAddress) {
  const auto panel = parse("https://painel.example.com:8443/");
  ASSERT_TRUE(panel.has_value());
  EXPECT_EQ(parse("/admin/", &*panel)->href(), "https://painel.example.com:8443/admin/");
  EXPECT_EQ(parse("/admin/chat?voz=1", &*panel)->href(),
            "https://painel.example.com:8443/admin/chat?voz=1");
  EXPECT_EQ(parse("../../ilha", &*panel)->href(), "https://painel.example.com:8443/ilha");
  // An absolute URL ignores the base, even when it names another host.
  EXPECT_EQ(parse("//evil.test/admin", &*panel)->href(), "https://evil.test/admin");
}

TEST(UrlSetters, ResetPathAndClearQueryKeepTheRest) {
  auto url = parse("https://user:pw@painel.example.com:8443/admin/x?y=1#frag");
  ASSERT_TRUE(url.has_value());
  url->reset_path_to_root();
  url->clear_query();
  EXPECT_EQ(url->href(), "https://user:pw@painel.example.com:8443/#frag");
  EXPECT_EQ(url->pathname(), "/");
  EXPECT_FALSE(url->query().has_value());
  EXPECT_EQ(url->port_number(), 8443);
  EXPECT_EQ(url->hash(), "#frag");
}

TEST(UrlBytes, MalformedUtf8ReadsAsReplacementCharacter) {
  const auto url = parse(std::string("https://example.com/a\xFF\xC3?q\xE2\x82#f\xF0"));
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->pathname(), "/a%EF%BF%BD%EF%BF%BD");
  EXPECT_EQ(url->search(), "?q%EF%BF%BD");
  EXPECT_EQ(url->hash(), "#f%EF%BF%BD");
  // In a host the replacement character is never valid.
  EXPECT_FALSE(parse(std::string("https://exa\xFFmple.com/")).has_value());
}

TEST(UrlBytes, NulBytesAreEncodedOrRefusedNeverTruncate) {
  using namespace std::string_literals;
  const auto url = parse("https://example.com/a\0b?c\0d"s);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "https://example.com/a%00b?c%00d");
  EXPECT_FALSE(parse("https://exam\0ple.com/"s).has_value());
  EXPECT_FALSE(parse("https://exam%00ple.com/"s).has_value());
  EXPECT_FALSE(parse("https://b\xC3\xBC\0cher.com/"s).has_value());
}

// Megabyte inputs of the shapes that make naive parsers quadratic or recursive. Each must
// come back, with the result the rules give.
std::string repeat(std::string_view unit, size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  return out;
}

constexpr size_t MEGABYTE = 1 << 20;

TEST(UrlLargeInput, DotSegmentsCollapse) {
  EXPECT_EQ(parse("https://h/" + repeat("a/../", MEGABYTE))->pathname(), "/");
  EXPECT_EQ(parse("https://h/" + repeat("%2e%2E/", MEGABYTE))->pathname(), "/");
  EXPECT_EQ(parse("https://h" + repeat("/.", MEGABYTE))->pathname(), "/");
  const auto base = parse("https://h/x/y/z");
  EXPECT_EQ(parse(repeat("../", MEGABYTE) + "w", &*base)->href(), "https://h/w");
}

TEST(UrlLargeInput, LongComponentsParse) {
  const std::string segments = repeat("/seg", MEGABYTE);
  EXPECT_EQ(parse("https://h" + segments)->pathname(), segments);
  EXPECT_EQ(parse("https://h/" + repeat("%", MEGABYTE))->pathname().size(), MEGABYTE + 1);
  EXPECT_EQ(parse("https://h/?" + repeat("\"", MEGABYTE))->search().size(), 3 * MEGABYTE + 1);
  EXPECT_EQ(parse("https://" + repeat("a", MEGABYTE) + "/")->hostname().size(), MEGABYTE);
  EXPECT_EQ(parse("https://" + repeat("@", MEGABYTE) + "h/")->username().size(),
            3 * (MEGABYTE - 1));
  EXPECT_EQ(parse("https://h:" + repeat("0", MEGABYTE) + "8/")->port(), "8");
}

TEST(UrlLargeInput, HostileHostsFail) {
  for (const std::string& input :
       {"https://" + repeat("1.", MEGABYTE), "https://" + repeat("9", MEGABYTE),
        "https://0x" + repeat("f", MEGABYTE), "https://[" + repeat("1:", MEGABYTE) + "]/",
        "https://" + repeat("\xC3\xBC", MEGABYTE) + "/", "https://h:" + repeat("9", MEGABYTE)}) {
    EXPECT_FALSE(parse(input).has_value()) << input.substr(0, 20);
  }
}

}  // namespace
