#include "faq/markdown.h"

#include "core/codec.h"
#include "faq_env.h"

#include <gtest/gtest.h>

using faq::MdEntry;
using Entries = std::vector<MdEntry>;

TEST(FaqParse, QuestionAndCategoryLines) {
  const std::string text =
      "# FAQ title\r\nintro line ignored\r\n"
      "##\u3000全角の空白\r\n\r\n  分類：使い方  \r\n\r\n答え1\r\n\r\n  字下げ\r\n\r\n"
      "### 小見出しは答えのうち\r"
      "## Second\n\nCATEGORY : Misc\nline\n分類: 答えのうち\n"
      "## Third\ntext first\ncategory: not a category now\n"
      "##   \nlost answer of an empty question\n"
      "## \n"
      "##NoBlank\n"
      "## Fourth  \n\n\n   \n";
  // "## " alone and "##NoBlank" are no question lines; the entry opened by "##" and blanks
  // has an empty question and is dropped together with its answer lines.
  Entries expected{
      {"全角の空白", "使い方", "答え1\n\n  字下げ\n\n### 小見出しは答えのうち"},
      {"Second", "Misc", "line\n分類: 答えのうち"},
      {"Third", "", "text first\ncategory: not a category now"},
      {"Fourth", "", ""},
  };
  EXPECT_EQ(faq::parse_md(text), expected);
}

TEST(FaqParse, AQuestionLineInsideAFenceStillStartsAnEntry) {
  Entries got = faq::parse_md("## A\n```\n## B\n```\n");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].answer, "```");
  EXPECT_EQ(got[1].question, "B");
  EXPECT_EQ(got[1].answer, "```");
  EXPECT_TRUE(faq::parse_md("no heading at all\n# title only\n### deeper\n").empty());
}

// Only empty lines go before an answer; a first line of blanks stays, and a written answer
// that starts with one reads back whole, with or without a category.
TEST(FaqParse, AnAnswerKeepsAFirstLineOfBlanks) {
  FaqEnv env;
  const std::string answer = "  \n  indented";
  EXPECT_EQ(faq::parse_md("## Q\n分類: A\n" + answer + "\n"), (Entries{{"Q", "A", answer}}));
  EXPECT_EQ(faq::parse_md("## Q\n分類:\n\n\n" + answer + "\n"), (Entries{{"Q", "", answer}}));
  for (const Entries& entries : {Entries{{"Q", "A", answer}}, Entries{{"Q", "", answer}}}) {
    const std::string md = faq::to_md(entries);
    EXPECT_EQ(faq::parse_md(md), entries) << md;
  }
  EXPECT_NE(faq::to_md({{"Q", "", answer}}).find("## Q\n分類:\n\n" + answer + "\n"), std::string::npos);
}

TEST(FaqWrite, LayoutAndRoundTrip) {
  FaqEnv env;
  Entries entries{
      {" Q1 ", " cat ", "line\n\n    indented"},
      {"Q2", "", ""},
      {"Q3", "", "    code first\n| a | b |\n|---|---|\n| 1 | 2 |\n\n- item\n\n### sub"},
  };
  std::string md = faq::to_md(entries);
  EXPECT_EQ(md,
            "# FAQ（Mirulen）\n\n"
            "<!-- 「## 」で始まる行が質問です。その次の「分類:」の行は任意。\n"
            "     回答の中で見出しを使うときは ### 以下にしてください。 -->\n\n"
            "## Q1\n分類: cat\n\nline\n\n    indented\n\n"
            "## Q2\n\n"
            "## Q3\n\n    code first\n| a | b |\n|---|---|\n| 1 | 2 |\n\n- item\n\n### sub\n");
  Entries back = faq::parse_md(md);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0], (MdEntry{"Q1", "cat", "line\n\n    indented"}));
  EXPECT_EQ(back[1], (MdEntry{"Q2", "", ""}));
  EXPECT_EQ(back[2], entries[2]);
  EXPECT_EQ(faq::to_md({}, "題"),
            "# 題\n\n<!-- 「## 」で始まる行が質問です。その次の「分類:」の行は任意。\n"
            "     回答の中で見出しを使うときは ### 以下にしてください。 -->\n");
  faq::reset();
  EXPECT_EQ(faq::to_md({}).substr(0, 6), "# FAQ\n");
}

TEST(FaqDecode, EncodingsTriedInOrder) {
  const std::string text = "## 質問です\n分類: 使い方\n答え：ソフトウェア\n";
  EXPECT_EQ(faq::decode_bytes("\xEF\xBB\xBF" + text), text);
  EXPECT_EQ(faq::decode_bytes(core::encode_cp932(text)), text);
  // 質問と回答 in EUC-JP: not a valid CP932 text as a whole.
  const std::string euc = "\xBC\xC1\xCC\xE4\xA4\xC8\xB2\xF3\xC5\xFA";
  EXPECT_EQ(faq::decode_bytes(euc), "質問と回答");
  EXPECT_EQ(faq::decode_bytes("ok \x81\xFF"), "ok \uFFFD\uFFFD");
}
