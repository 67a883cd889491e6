// What a later start sends the running instance, and which links its arguments carry.

#include <gmock/gmock.h>

#include "platform/portable/link_arguments.hpp"
#include "platform/portable/second_start_message.hpp"

namespace orv::platform {
namespace {

std::string body_of(const std::string& framed) {
  return framed.substr(MESSAGE_LENGTH_BYTES);
}

std::optional<std::size_t> length_of(const std::string& framed) {
  std::array<unsigned char, 4> prefix{};
  std::copy_n(framed.begin(), 4, prefix.begin());
  return second_start_body_length(prefix);
}

TEST(SecondStartMessageTest, RoundTripsArgumentsAndDirectory) {
  const SecondStart start{{"/opt/Orv Vesk/orvvesk", "orvvesk://chat?voz=1", "ação"}, "/home/ana"};
  const std::string framed = encode_second_start(start);
  EXPECT_EQ(length_of(framed), framed.size() - 4);
  EXPECT_EQ(parse_second_start(body_of(framed)), start);
}

TEST(SecondStartMessageTest, BytesThatAreNotUtf8AreReplacedNotFatal) {
  const std::string framed = encode_second_start({{"orvvesk", "\xff\xfe"}, "/tmp/\xc3"});
  auto parsed = parse_second_start(body_of(framed));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->args.size(), 2u);
}

TEST(SecondStartMessageTest, OversizedArgumentsShrinkToTheProgramPath) {
  const std::string huge(MAX_SECOND_START_MESSAGE, 'a');
  for (const SecondStart& start : {SecondStart{{"/usr/bin/orvvesk", "orvvesk://x?" + huge}, "/"},
                                   SecondStart{std::vector<std::string>(5000, "x"), "/"}}) {
    const std::string framed = encode_second_start(start);
    ASSERT_LE(framed.size(), MAX_SECOND_START_MESSAGE + 4);
    auto parsed = parse_second_start(body_of(framed));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->args, std::vector<std::string>{start.args.front()});
  }
}

TEST(SecondStartMessageTest, LengthPrefixIsBounded) {
  EXPECT_EQ(second_start_body_length({0, 0, 0, 0}), std::nullopt);
  EXPECT_EQ(second_start_body_length({0, 0, 1, 0}), 256u);
  EXPECT_EQ(second_start_body_length({0, 4, 0, 0}), MAX_SECOND_START_MESSAGE);
  EXPECT_EQ(second_start_body_length({0, 4, 0, 1}), std::nullopt);
  EXPECT_EQ(second_start_body_length({0xff, 0xff, 0xff, 0xff}), std::nullopt);
}

class MalformedBodyTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MalformedBodyTest, IsDropped) {
  EXPECT_EQ(parse_second_start(GetParam()), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Bodies, MalformedBodyTest,
                         ::testing::Values("", "não é json", R"({"args": ["a"], "cwd": "/")",
                                           R"(["a"])", R"({"args": [], "cwd": "/"})",
                                           R"({"args": ["a", 1], "cwd": "/"})",
                                           R"({"args": "a", "cwd": "/"})", R"({"args": ["a"]})",
                                           R"({"args": ["a"], "cwd": null})", R"({"cwd": "/"})",
                                           R"({"args": [["a"]], "cwd": "/"})"));

struct ArgumentCase {
  std::vector<std::string> args;
  const char* link;  // nullptr: none
};

class LinkArgumentTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(LinkArgumentTest, IsTheOneLinkOfTheScheme) {
  auto link = link_argument(GetParam().args, {"orvvesk"});
  if (GetParam().link) {
    EXPECT_EQ(link, std::optional<std::string>(GetParam().link));
  } else {
    EXPECT_EQ(link, std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, LinkArgumentTest,
    ::testing::Values(ArgumentCase{{"orvvesk", "orvvesk://chat?voz=1"}, "orvvesk://chat?voz=1"},
                      ArgumentCase{{"orvvesk", "  ORVVESK://chat  "}, "orvvesk://chat"},
                      ArgumentCase{{"orvvesk"}, nullptr},
                      ArgumentCase{{"orvvesk", "orvvesk://chat", "orvvesk://chat"}, nullptr},
                      ArgumentCase{{"orvvesk", "https://painel.example/"}, nullptr},
                      ArgumentCase{{"orvvesk", "chat"}, nullptr},
                      ArgumentCase{{"orvvesk", "orvvesk://chat\x01"}, nullptr},
                      ArgumentCase{{"orvvesk", "orvvesk://ch\nat"}, nullptr},
                      ArgumentCase{{"orvvesk", "orvvesk://chat\x7f"}, nullptr},
                      ArgumentCase{
                          {"orvvesk", "orvvesk://chat?q=" + std::string(MAX_LINK_LENGTH, 'a')},
                          nullptr}));

}  // namespace
}  // namespace orv::platform
