// application/x-www-form-urlencoded lists, as queries carry them.

#include <gtest/gtest.h>

#include "url/form_urlencoded.hpp"

namespace {

using orv::url::FormPairs;

// Each case feeds one raw query to the parser and compares the whole list of pairs, so a missing
// or extra pair fails as well as a wrong value. The serializer is checked against fixed output,
// then by a round trip through the parser.
struct ParseCase {
  std::string input;
  FormPairs pairs;
};

class FormParse : public testing::TestWithParam<ParseCase> {};

TEST_P(FormParse, SplitsAndDecodes) {
  EXPECT_EQ(orv::url::parse_form_urlencoded(GetParam().input), GetParam().pairs);
}

// Only the first equals sign splits a piece, so `a=b=c` keeps `b=c` as its value. Escapes are
// decoded after splitting, so `d%3D1` stays one name, `d=1`.
INSTANTIATE_TEST_SUITE_P(
    Inputs, FormParse,
    testing::Values(ParseCase{"", {}}, ParseCase{"&&", {}},
                    ParseCase{"dl=1&voz=", {{"dl", "1"}, {"voz", ""}}},
                    ParseCase{"flag&=v", {{"flag", ""}, {"", "v"}}},
                    ParseCase{"a=b=c", {{"a", "b=c"}}},
                    ParseCase{"q=a+b%20c%2B", {{"q", "a b c+"}}},
                    ParseCase{"n%C3%A3o=%E2%9C%93", {{"não", "✓"}}},
                    // Broken escapes stay as typed; bytes that are not UTF-8 read as U+FFFD.
                    ParseCase{"x=%zz%4&y=%FF", {{"x", "%zz%4"}, {"y", "\xEF\xBF\xBD"}}},
                    ParseCase{"d%3D1=%26", {{"d=1", "&"}}}));

TEST(FormSerialize, EncodesEverythingButTheSafeSet) {
  EXPECT_EQ(orv::url::serialize_form_urlencoded({{"a b", "c+d&e=f"}, {"não", "*-._~!"}}),
            "a+b=c%2Bd%26e%3Df&n%C3%A3o=*-._%7E%21");
  EXPECT_EQ(orv::url::serialize_form_urlencoded({}), "");
  EXPECT_EQ(orv::url::serialize_form_urlencoded({{"", ""}}), "=");
}

TEST(FormSerialize, ParsingTheSerialisationGivesThePairsBack) {
  // Left unescaped, the `&` in the first value would split it in two.
  const FormPairs pairs = {{"chat", "/admin/chat?id=7&voz=1"}, {"", "="}, {"ç", " "}};
  EXPECT_EQ(orv::url::parse_form_urlencoded(orv::url::serialize_form_urlencoded(pairs)), pairs);
}

}  // namespace
