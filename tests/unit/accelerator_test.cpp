// Accelerator texts: the written forms accepted, what they mean, and the refusals.

#include <gtest/gtest.h>

#include <string>

#include "platform/portable/accelerator.hpp"

namespace orv::platform {
namespace {

// Feeds written key combinations to parse_accelerator and checks either the canonical form or the
// exact text of the refusal. Rows built by ok() and refused() go through one parameterised test
// body, and a separate test compares parsed values with each other. The expected field serves both
// outcomes, with accepted telling which one it holds. Refusals are compared in full, so rewording
// a message in the parser also means changing the rows here.
struct ParseCase {
  std::string text;
  std::string expected;  // canonical form, or the description of the refusal
  bool accepted;
};

// GoogleTest prints the parameter through this operator. The cut at 60 bytes keeps its output
// readable, since the longest row holds 250,001 bytes.
std::ostream& operator<<(std::ostream& out, const ParseCase& c) {
  return out << '"' << c.text.substr(0, 60) << '"';
}

ParseCase ok(std::string text, std::string canonical) {
  return {std::move(text), std::move(canonical), true};
}
ParseCase refused(std::string text, std::string why) {
  return {std::move(text), std::move(why), false};
}

class ParseAcceleratorTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseAcceleratorTest, Parses) {
  const ParseCase& c = GetParam();
  auto parsed = parse_accelerator(c.text);
  if (c.accepted) {
    // ASSERT leaves the test before a missing value is dereferenced. The streamed text is
    // evaluated only on failure, so error() is asked only of a refusal; the other branch mirrors
    // this.
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(to_string(*parsed), c.expected);
    // The canonical form names the same combination.
    EXPECT_EQ(parse_accelerator(to_string(*parsed)).value(), *parsed);
  } else {
    ASSERT_FALSE(parsed.ok()) << to_string(*parsed);
    EXPECT_EQ(parsed.error(), c.expected);
  }
}

// The rows fix two rules that are easy to break. CmdOrCtrl means Ctrl while Cmd alone means Super,
// and modifiers are written in a set order whatever the input had, so "Super+Alt+F24" becomes
// "Alt+Super+F24".
INSTANTIATE_TEST_SUITE_P(
    Accepted, ParseAcceleratorTest,
    ::testing::Values(
        ok("CmdOrCtrl+Shift+Space", "Ctrl+Shift+Space"),
        ok("CommandOrControl+Shift+Enter", "Ctrl+Shift+Enter"),
        ok("Control+Alt+KeyK", "Ctrl+Alt+KeyK"),
        // Any case, any order of the modifiers.
        ok("cmdorctrl+SHIFT+space", "Ctrl+Shift+Space"),
        ok("Shift+Ctrl+Digit1", "Ctrl+Shift+Digit1"), ok("Super+Alt+F24", "Alt+Super+F24"),
        ok("Meta+F1", "Super+F1"), ok("Cmd+Tab", "Super+Tab"),
        // A key alone.
        ok("F5", "F5"), ok("Escape", "Escape"),
        // One-character forms and common names.
        ok("Ctrl+a", "Ctrl+KeyA"), ok("Ctrl+Z", "Ctrl+KeyZ"), ok("Ctrl+0", "Ctrl+Digit0"),
        ok("Ctrl+,", "Ctrl+Comma"), ok("Ctrl+\\", "Ctrl+Backslash"), ok("Ctrl+`", "Ctrl+Backquote"),
        ok("Ctrl+-", "Ctrl+Minus"), ok("Ctrl+=", "Ctrl+Equal"), ok("Ctrl+[", "Ctrl+BracketLeft"),
        ok("Alt+Return", "Alt+Enter"), ok("Ctrl+Esc", "Ctrl+Escape"), ok("Ctrl+up", "Ctrl+ArrowUp"),
        ok("Ctrl+ArrowRight", "Ctrl+ArrowRight"), ok("Ctrl+PageDown", "Ctrl+PageDown"),
        ok("Ctrl+Numpad7", "Ctrl+Numpad7"), ok("Ctrl+numpadenter", "Ctrl+NumpadEnter"),
        // Blanks around the whole text are not part of it.
        ok("  Ctrl+Shift+Space\t\n", "Ctrl+Shift+Space")));

// Refusals quote the name as the user wrote it: "Ctrl+Control+K" complains about "Control", not
// about the canonical "Ctrl". With F24 accepted above, F0 and F25 mark both ends of the function
// key range.
INSTANTIATE_TEST_SUITE_P(
    Refused, ParseAcceleratorTest,
    ::testing::Values(refused("", "texto vazio"), refused(" \t ", "texto vazio"),
                      refused("Ctrl+", "falta um nome entre os \"+\""),
                      refused("+K", "falta um nome entre os \"+\""),
                      refused("Ctrl++K", "falta um nome entre os \"+\""),
                      refused("+", "falta um nome entre os \"+\""),
                      refused("Ctrl+Shift", "falta a tecla depois dos modificadores"),
                      refused("Ctrl+K+J", "mais de uma tecla: \"K\" e \"J\""),
                      refused("KeyK+Ctrl", "o modificador \"Ctrl\" vem depois da tecla"),
                      refused("Ctrl+Control+K", "o modificador \"Control\" aparece duas vezes"),
                      refused("Ctrl+Hyper+K", "nome de tecla desconhecido: \"Hyper\""),
                      refused("Ctrl+F25", "nome de tecla desconhecido: \"F25\""),
                      refused("Ctrl+F0", "nome de tecla desconhecido: \"F0\""),
                      refused("Ctrl+Key", "nome de tecla desconhecido: \"Key\""),
                      refused("Ctrl+Digit10", "nome de tecla desconhecido: \"Digit10\""),
                      // Blanks inside the text belong to the names.
                      refused("Ctrl + K", "nome de tecla desconhecido: \"Ctrl \""),
                      refused("Ctrl+Ç", "nome de tecla desconhecido: \"Ç\""),
                      refused("Ctrl+\xC3", "nome de tecla desconhecido: \"\xC3\""),
                      // Long names are quoted cut short, never inside a UTF-8 character.
                      refused("Ctrl+" + std::string(100000, 'x'),
                              "nome de tecla desconhecido: \"" + std::string(32, 'x') + "…\""),
                      refused(
                          "Ctrl+a" +
                              [] {
                                // Forty two-byte characters after the "a" make a name of 81 bytes,
                                // well over the 32 that are quoted.
                                std::string s;
                                for (int i = 0; i < 40; ++i) s += "é";
                                return s;
                              }(),
                          "nome de tecla desconhecido: \"a" +
                              [] {
                                // The "a" and 15 of the two-byte characters take 31 bytes. A
                                // sixteenth would reach 33, so the quote stops one byte short of
                                // the limit instead of splitting a character.
                                std::string s;
                                for (int i = 0; i < 15; ++i) s += "é";
                                return s;
                              }() +
                              "…\""),
                      refused(
                          [] {
                            // The second "Ctrl" already decides the answer, however many thousands
                            // follow it.
                            std::string s;
                            for (int i = 0; i < 50000; ++i) s += "Ctrl+";
                            return s + "K";
                          }(),
                          "o modificador \"Ctrl\" aparece duas vezes"),
                      refused(std::string(100000, '+'), "falta um nome entre os \"+\"")));

// Equality is about the combination and not its spelling, so aliases, case and modifier order must
// all vanish in parsing.
TEST(AcceleratorTest, WrittenFormsOfOneCombinationAreEqual) {
  EXPECT_EQ(parse_accelerator("CmdOrCtrl+Shift+Space").value(),
            parse_accelerator("shift+control+SPACE").value());
  EXPECT_EQ(parse_accelerator("Super+1").value(), parse_accelerator("Meta+Digit1").value());
  // Guards against a comparison that looks at the key alone and ignores the modifiers.
  EXPECT_NE(parse_accelerator("Ctrl+Shift+Space").value(), parse_accelerator("Ctrl+Space").value());
}

}  // namespace
}  // namespace orv::platform
