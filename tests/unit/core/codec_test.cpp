/*
 * Checks conversion between UTF-8 and the Japanese encodings CP932 and EUC-JP. Strict functions
 * answer nullopt for input they can't convert, while the lossy ones put a replacement in its
 * place. The last test compares the CP932 writer and reader with a table loaded from a fixture,
 * one character at a time.
 */
#include "core/codec.h"

#include "core/paths.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

const std::string kNihongoCp932 = "\x93\xfa\x96\x7b";  // 日本 in CP932
const std::string kNihongoEuc = "\xc6\xfc\xcb\xdc";    // 日本 in EUC-JP

TEST(Decode, StrictUtf8WithAndWithoutBom) {
  EXPECT_EQ(core::decode_utf8("\xEF\xBB\xBF日本"), "日本");
  EXPECT_EQ(core::decode_utf8("日本"), "日本");
  EXPECT_EQ(core::decode_utf8(kNihongoCp932), std::nullopt);
  EXPECT_EQ(core::decode_utf8("\xC0\xAF"), std::nullopt);      // overlong
  EXPECT_EQ(core::decode_utf8("\xED\xA0\x80"), std::nullopt);  // surrogate
}

TEST(Decode, Cp932AndEucJpAreStrict) {
  EXPECT_EQ(core::decode_cp932(kNihongoCp932), "日本");
  EXPECT_EQ(core::decode_cp932("\x93"), std::nullopt);  // truncated lead byte
  EXPECT_EQ(core::decode_euc_jp(kNihongoEuc), "日本");
  EXPECT_EQ(core::decode_cp932("\x87\x40"), "①");  // NEC special row, CP932 only
  // Single bytes that Microsoft's table has and glibc's lacks.
  EXPECT_EQ(core::decode_cp932("\x80\xA0\xFD\xFE\xFF"), "\u0080\uF8F0\uF8F1\uF8F2\uF8F3");
}

TEST(Decode, UserTextPrefersUtf8ThenCp932) {
  auto a = core::decode_user_text("\xEF\xBB\xBFx");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->encoding, core::Encoding::utf8_bom);
  auto b = core::decode_user_text(kNihongoCp932);
  ASSERT_TRUE(b);
  // 0x93 can't begin a UTF-8 character, so the UTF-8 attempt fails and CP932 is tried next.
  EXPECT_EQ(b->encoding, core::Encoding::cp932);
  EXPECT_EQ(b->text, "日本");
  EXPECT_FALSE(core::decode_user_text("\x81\xff"));  // a lead byte with no valid trail byte
}

TEST(Decode, LossyUtf8ReplacesOnlyTheBadBytes) { EXPECT_EQ(core::decode_utf8_lossy("a\xffz日"), "a\uFFFDz日"); }

TEST(Encode, Cp932ReplacesMissingCharactersWithQuestionMark) {
  EXPECT_EQ(core::encode_cp932("日本"), kNihongoCp932);
  // The emoji is four bytes of UTF-8 but one character, so it becomes a single question mark.
  EXPECT_EQ(core::encode_cp932("a😀b\u00e9"), "a?b?");
  EXPECT_EQ(core::encode_cp932_strict("a😀"), std::nullopt);
  EXPECT_EQ(core::encode_cp932_strict("日本"), kNihongoCp932);
}

TEST(Encode, Cp932WritesNoLookAlikes) {
  EXPECT_EQ(core::encode_cp932("\u00a5100 \u203e \u2014 \u00a6"), "?100 ? ? ?");
  // The first two characters share the bytes 81 60, so reading them back can't tell which one was
  // written. The fixture table records such pairs as one character reading back as another.
  EXPECT_EQ(core::encode_cp932("\uff5e\u301c\u2212\u2016"), "\x81\x60\x81\x60\x81\x7c\x81\x61");
  EXPECT_EQ(core::encode_cp932_strict("\u00a5"), std::nullopt);
}

// Python's cp932 codec as the reference: each character of the fixture reads back as the
// character listed, through our own writer and reader.
std::map<char32_t, char32_t> python_cp932_table() {
  std::map<char32_t, char32_t> table;
  std::istringstream in(core::read_file(std::string(MIRULEN_FIXTURES) + "/cp932/python_cp932.txt"));
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("#")) continue;
    std::istringstream tokens(line);
    for (std::string t; tokens >> t;) {
      // Reads four hex digits at an offset. A token is one code point, or two with a separator at
      // index 4, which puts the second at offset 5.
      auto hex = [&t](size_t at) { return static_cast<char32_t>(std::stoul(t.substr(at, 4), nullptr, 16)); };
      // A lone code point maps to itself and "A>B" style tokens map the first to the second. With
      // another separator the token is an inclusive range whose members map to themselves.
      if (t.size() == 4)
        table[hex(0)] = hex(0);
      else if (t[4] == '>')
        table[hex(0)] = hex(5);
      else
        for (char32_t c = hex(0); c <= hex(5); ++c) table[c] = c;
    }
  }
  return table;
}

TEST(Encode, Cp932MatchesPythonsCodecForEveryBmpCharacter) {
  const auto table = python_cp932_table();
  // Stops here if the fixture was read incompletely, instead of reporting thousands of mismatches
  // below.
  ASSERT_EQ(table.size(), 9408u);
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    // Surrogates are not characters and have no valid UTF-8 form.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string text;
    core::append_utf8(text, c);
    auto found = table.find(c);
    std::string expected = found == table.end() ? "?" : "";
    if (found != table.end()) core::append_utf8(expected, found->second);
    const std::string written = core::encode_cp932(text);
    EXPECT_EQ(core::decode_cp932(written), expected) << std::hex << "U+" << static_cast<uint32_t>(c);
    // A real question mark and a replacement look the same in the output above; the strict writer
    // tells them apart.
    EXPECT_EQ(core::encode_cp932_strict(text).has_value(), found != table.end())
        << std::hex << "U+" << static_cast<uint32_t>(c);
  }
}

}  // namespace
