#include "core/codec.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(core::decode_cp932("\x87\x40"), "①");      // NEC special row, CP932 only
}

TEST(Decode, UserTextPrefersUtf8ThenCp932) {
  auto a = core::decode_user_text("\xEF\xBB\xBFx");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->encoding, core::Encoding::utf8_bom);
  auto b = core::decode_user_text(kNihongoCp932);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->encoding, core::Encoding::cp932);
  EXPECT_EQ(b->text, "日本");
  EXPECT_FALSE(core::decode_user_text("\x80\xff"));
}

TEST(Decode, LossyUtf8ReplacesOnlyTheBadBytes) {
  EXPECT_EQ(core::decode_utf8_lossy("a\xffz日"), "a\uFFFDz日");
}

TEST(Encode, Cp932ReplacesMissingCharactersWithQuestionMark) {
  EXPECT_EQ(core::encode_cp932("日本"), kNihongoCp932);
  EXPECT_EQ(core::encode_cp932("a😀b\u00e9"), "a?b?");
  EXPECT_EQ(core::encode_cp932_strict("a😀"), std::nullopt);
  EXPECT_EQ(core::encode_cp932_strict("日本"), kNihongoCp932);
}

}  // namespace
