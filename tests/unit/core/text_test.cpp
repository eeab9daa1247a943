/*
 * Checks the text helpers: trimming, lower case, number parsing, quoting for scripts, and
 * counting, cutting and line ends in UTF-8. The number tables hold an empty optional where the
 * input must be refused. The parsers take the text as a whole, so a valid start such as the 12 in
 * "12a" is not enough.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceButNotByteOrderMark) {
  EXPECT_EQ(core::trim("\u3000 abc\t\u3000"), "abc");
  EXPECT_EQ(core::trim("\u00a0x\u2003"), "x");
  // U+FEFF is not white space in Unicode, so it stays.
  EXPECT_EQ(core::trim("\ufeffx"), "\ufeffx");
  EXPECT_EQ(core::trim(" \u3000 "), "");
  EXPECT_EQ(core::trim("a b"), "a b");
}

TEST(ToLower, FollowsUnicode) {
  EXPECT_EQ(core::to_lower("TRUE"), "true");
  EXPECT_EQ(core::to_lower("ÄÖÜ ΣΑ"), "äöü σα");
  // Full-width letters have lower-case forms of their own and are not turned into ASCII.
  EXPECT_EQ(core::to_lower("ＴＲＵＥ"), "ｔｒｕｅ");
  EXPECT_EQ(core::to_lower("はい"), "はい");
}

TEST(ParseInt, WholeNumbersOnly) {
  struct Case {
    const char* in;
    std::optional<long long> out;
  };
  // Full-width and Arabic-Indic digits count by their value. Twenty nines exceed the largest long
  // long, about 9.2e18, and give no value instead of a wrapped or clamped one.
  const Case cases[] = {
      {"20", 20},
      {" -3 ", -3},
      {"+7", 7},
      {"\u3000１２\u3000", 12},
      {"٣", 3},
      {"20.0", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"1e3", std::nullopt},
      {"abc", std::nullopt},
      {"12a", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(core::parse_int(c.in), c.out) << c.in;
}

TEST(IsWholeNumber, TheShapeWhateverTheSize) {
  // Only the sign and digits matter here, so the twenty nines that parse_int refuses are still a
  // whole number.
  const std::pair<const char*, bool> cases[] = {
      {"99999999999999999999", true},
      {" -１２３４５６７８９０１２３４５６７８９０ ", true},
      {"+7", true},
      {"20.0", false},
      {"1e30", false},
      {"", false},
      {"-", false},
      {"12a", false},
  };
  for (const auto& [in, whole] : cases) EXPECT_EQ(core::is_whole_number(in), whole) << in;
}

TEST(ParseDecimal, SignFractionExponentAndWideDigits) {
  struct Case {
    const char* in;
    std::optional<double> out;
  };
  // One side of the point may be empty, but not both, and an exponent needs digits. "1e999" is
  // beyond a double and gives no value, not infinity. "inf", "nan" and hexadecimal are refused
  // although strtod would take them.
  const Case cases[] = {
      {"0.9", 0.9},
      {"-1.5e2", -150},
      {".5", 0.5},
      {"5.", 5},
      {"+2", 2},
      {"１.２５", 1.25},
      {"1e1", 10},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"1e999", std::nullopt},
      {"0.9 ; slow", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"1e", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(core::parse_decimal(c.in), c.out) << c.in;
}

TEST(JsStr, EscapesQuotesBackslashAndControlsKeepsNonAscii) {
  EXPECT_EQ(core::js_str("a\"b\\c\n\x01日本"), "\"a\\\"b\\\\c\\n\\u0001日本\"");
  EXPECT_EQ(core::js_str(""), "\"\"");
}

TEST(ShortestDecimal, RoundTrips) {
  // 0.9 has no exact binary form; the shortest digits that read back as the same double are
  // wanted, not a long expansion.
  EXPECT_EQ(core::shortest_decimal(0.9), "0.9");
  EXPECT_EQ(core::shortest_decimal(1.25), "1.25");
}

TEST(Utf8Helpers, CountAndCutByCharacter) {
  // Twelve bytes but six characters: each of the three Japanese ones takes three bytes.
  EXPECT_EQ(core::char_count("日本語abc"), 6u);
  EXPECT_EQ(core::first_chars("日本語abc", 2), "日本");
  EXPECT_EQ(core::normalize_newlines("a\r\nb\rc\n"), "a\nb\nc\n");
  // The first \r stands alone, \r\n is one line end and the last \r another, which makes three
  // newlines.
  std::string s = "\r\r\nx\r";
  core::normalize_newlines_in_place(s);
  EXPECT_EQ(s, "\n\nx\n");
}

}  // namespace
