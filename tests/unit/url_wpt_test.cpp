// Conformance with the web-platform-tests URL data: every entry of urltestdata.json and
// toascii.json, as a browser's URL constructor would run it.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "url/form_urlencoded.hpp"
#include "url/url.hpp"

namespace {

using nlohmann::json;

// Entries known not to pass, by input, with the reason next to each: what the IDNA library
// of the platform this was built for does differently (the file is chosen by the build).
const std::set<std::string> SKIPPED_TOASCII_INPUTS = {
#include ORV_IDNA_DIFFERENCES
};

std::vector<json> load_entries(const std::string& file) {
  std::ifstream in(std::string(ORV_FIXTURES_DIR) + "/wpt-url/" + file);
  if (!in) return {};
  std::vector<json> entries;
  for (auto& entry : json::parse(in)) {
    // Plain strings in the files are comments.
    if (entry.is_object()) entries.push_back(std::move(entry));
  }
  return entries;
}

const std::vector<json>& url_entries() {
  static const std::vector<json> entries = load_entries("urltestdata.json");
  return entries;
}

const std::vector<json>& toascii_entries() {
  static const std::vector<json> entries = load_entries("toascii.json");
  return entries;
}

std::vector<size_t> indices(size_t count) {
  std::vector<size_t> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = i;
  return out;
}

std::string describe(const json& entry) {
  std::ostringstream out;
  out << "input " << entry["input"].dump();
  if (entry.contains("base")) out << " base " << entry["base"].dump();
  return out.str();
}

TEST(UrlConformanceData, FixturesAreLoaded) {
  EXPECT_GT(url_entries().size(), 800u);
  EXPECT_GT(toascii_entries().size(), 80u);
}

class UrlTestData : public testing::TestWithParam<size_t> {};

TEST_P(UrlTestData, ParsesAsTheStandardSays) {
  const json& entry = url_entries()[GetParam()];
  const std::string input = entry["input"];
  SCOPED_TRACE(describe(entry));

  std::optional<orv::url::Url> base;
  if (entry.contains("base") && !entry["base"].is_null()) {
    base = orv::url::parse(entry["base"].get<std::string>());
  }
  const bool base_fails = entry.contains("base") && !entry["base"].is_null() && !base;
  const auto url = base_fails ? std::nullopt : orv::url::parse(input, base ? &*base : nullptr);

  if (entry.value("failure", false)) {
    EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
    return;
  }
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), entry["href"].get<std::string>());
  EXPECT_EQ(url->protocol(), entry["protocol"].get<std::string>());
  EXPECT_EQ(url->username(), entry["username"].get<std::string>());
  EXPECT_EQ(url->password(), entry["password"].get<std::string>());
  EXPECT_EQ(url->host(), entry["host"].get<std::string>());
  EXPECT_EQ(url->hostname(), entry["hostname"].get<std::string>());
  EXPECT_EQ(url->port(), entry["port"].get<std::string>());
  EXPECT_EQ(url->pathname(), entry["pathname"].get<std::string>());
  EXPECT_EQ(url->search(), entry["search"].get<std::string>());
  EXPECT_EQ(url->hash(), entry["hash"].get<std::string>());
  if (entry.contains("origin")) {
    EXPECT_EQ(url->origin().serialize(), entry["origin"].get<std::string>());
  }
  if (entry.contains("searchParams")) {
    const auto pairs = orv::url::parse_form_urlencoded(url->query().value_or(""));
    EXPECT_EQ(orv::url::serialize_form_urlencoded(pairs), entry["searchParams"].get<std::string>());
  }
  // The serialisation reads back as the same URL.
  const auto again = orv::url::parse(url->href());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->href(), url->href());
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlTestData, testing::ValuesIn(indices(url_entries().size())));

class ToAsciiData : public testing::TestWithParam<size_t> {};

TEST_P(ToAsciiData, HostMapsAsTheStandardSays) {
  const json& entry = toascii_entries()[GetParam()];
  const std::string input = entry["input"];
  SCOPED_TRACE(describe(entry));
  if (SKIPPED_TOASCII_INPUTS.count(input)) {
    GTEST_SKIP() << "a known difference of the IDNA library (" << ORV_IDNA_DIFFERENCES << ")";
  }

  const auto url = orv::url::parse("https://" + input + "/x");
  if (entry["output"].is_null()) {
    EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
    return;
  }
  const std::string output = entry["output"];
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->host(), output);
  EXPECT_EQ(url->hostname(), output);
  EXPECT_EQ(url->pathname(), "/x");
  EXPECT_EQ(url->href(), "https://" + output + "/x");
}

INSTANTIATE_TEST_SUITE_P(Wpt, ToAsciiData, testing::ValuesIn(indices(toascii_entries().size())));

}  // namespace
