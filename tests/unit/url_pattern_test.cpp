// The origin + "/*" patterns that grant the panel's pages their commands: exact scheme, host
// and port, nothing that only looks alike.

#include <gtest/gtest.h>

#include "url/url.hpp"
#include "url/url_pattern.hpp"

namespace {

using orv::url::parse;

struct PatternCase {
  const char* panel;
  const char* pattern;
};

class RemotePattern : public testing::TestWithParam<PatternCase> {};

TEST_P(RemotePattern, IsTheOriginFollowedByAnyPath) {
  const auto panel = parse(GetParam().panel);
  ASSERT_TRUE(panel.has_value());
  EXPECT_EQ(orv::url::remote_url_pattern(*panel), GetParam().pattern);
  EXPECT_TRUE(orv::url::is_valid_url_pattern(GetParam().pattern));
}

INSTANTIATE_TEST_SUITE_P(
    Panels, RemotePattern,
    testing::Values(PatternCase{"https://painel.example.com/", "https://painel.example.com/*"},
                    PatternCase{"https://painel.example.com:443/", "https://painel.example.com/*"},
                    PatternCase{"https://user:pw@painel.example.com:8443/#x",
                                "https://painel.example.com:8443/*"},
                    PatternCase{"http://192.168.1.20:8080/", "http://192.168.1.20:8080/*"},
                    PatternCase{"http://[FD12::1]/", "http://[fd12::1]/*"},
                    PatternCase{"https://bücher.example/", "https://xn--bcher-kva.example/*"}));

struct MatchCase {
  const char* page;
  bool matches;
};

class PanelPatternMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(PanelPatternMatch, AdmitsOnlyTheSameSchemeHostAndPort) {
  const auto page = parse(GetParam().page);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(orv::url::url_pattern_matches("https://painel.example.com/*", *page),
            GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PanelPatternMatch,
    testing::Values(MatchCase{"https://painel.example.com/", true},
                    MatchCase{"https://painel.example.com/admin/chat?x=1#y", true},
                    MatchCase{"https://PAINEL.example.com:443/ilha", true},
                    MatchCase{"https://user:pw@painel.example.com/", true},
                    MatchCase{"http://painel.example.com/", false},
                    MatchCase{"wss://painel.example.com/", false},
                    MatchCase{"https://painel.example.com:8443/", false},
                    MatchCase{"https://painel.example.com.evil.test/", false},
                    MatchCase{"https://evil-painel.example.com/", false},
                    MatchCase{"https://xpainel.example.com/", false},
                    MatchCase{"https://painel.example.co/", false},
                    MatchCase{"https://painel.example.com@evil.test/", false},
                    MatchCase{"https://evil.test/https://painel.example.com/", false},
                    MatchCase{"https://evil.test/?https://painel.example.com/", false},
                    MatchCase{"blob:https://painel.example.com/5f1c", false},
                    MatchCase{"data:text/html,https://painel.example.com/", false}));

TEST(UrlPattern, PortsAndAddressesMatchExactly) {
  const auto page = parse("http://192.168.1.20:8080/admin");
  EXPECT_TRUE(orv::url::url_pattern_matches("http://192.168.1.20:8080/*", *page));
  EXPECT_FALSE(orv::url::url_pattern_matches("http://192.168.1.20/*", *page));
  EXPECT_FALSE(orv::url::url_pattern_matches("http://192.168.1.2:8080/*", *page));
  // The same address written as a name is not the address.
  EXPECT_FALSE(
      orv::url::url_pattern_matches("http://localhost:8080/*", *parse("http://127.0.0.1:8080/")));
}

TEST(UrlPattern, OnlyTheFinalStarIsAWildcard) {
  EXPECT_FALSE(orv::url::url_pattern_matches("https://*.example.com/*",
                                             *parse("https://painel.example.com/")));
  EXPECT_FALSE(
      orv::url::url_pattern_matches("https://*.example.com/*", *parse("https://x.example.com/")));
}

class MalformedPattern : public testing::TestWithParam<const char*> {};

TEST_P(MalformedPattern, MatchesNothing) {
  const char* pattern = GetParam();
  EXPECT_FALSE(orv::url::is_valid_url_pattern(pattern));
  for (const char* page : {"https://painel.example.com/", "https://painel.example.com/x/",
                           "https://painel.example.com:8443/", "https://evil.test/"}) {
    EXPECT_FALSE(orv::url::url_pattern_matches(pattern, *parse(page))) << page;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, MalformedPattern,
    testing::Values("", "*", "/*", "https://painel.example.com", "https://painel.example.com/",
                    "https://painel.example.com*", "https://painel.example.com/x/*",
                    "https://painel.example.com/**", "https://painel.example.com:*/*",
                    "https://PAINEL.example.com/*", "https://painel.example.com:443/*",
                    "https://u@painel.example.com/*", "https://painel.example.com?/*",
                    " https://painel.example.com/*", "https://painel.example.com\t/*", "null/*",
                    "data:text/plain,x/*", "file:///*", "sc://painel.example.com/*"));

}  // namespace
