/*
 * Checks Base64 in both directions: exact encodings, round trips of arbitrary bytes, and which
 * malformed texts decoding accepts or refuses with nullopt.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

namespace core {
namespace {

TEST(Base64, EncodesWithFill) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  // The explicit length keeps the zero byte, which would otherwise end the literal.
  EXPECT_EQ(base64_encode(std::string("\xFF\xFE\x00", 3)), "//4A");
}

TEST(Base64, RoundTripsEveryByte) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += char(i);
  // Dropping 0 to 4 bytes gives lengths 256 down to 252, which cover the three remainders modulo 3
  // and so each form of fill.
  for (size_t n = 0; n < 5; ++n) EXPECT_EQ(base64_decode(base64_encode(all.substr(n))), all.substr(n));
}

TEST(Base64, DecodingSkipsStrayCharactersButChecksTheShape) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"Zm9v", "foo"}, {" Z m\n9v\t", "foo"}, {"Zg==", "f"},           {"Zm8=", "fo"},        {"Zg==Zm9v", "f"},
      {"Z@g==", "f"},  {"Zg", std::nullopt},  {"Zm9vZ", std::nullopt}, {"Zg=", std::nullopt}, {"=", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(base64_decode(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace core
