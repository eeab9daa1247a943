/*
 * Checks the two texts made from a report, the subject line and the mail body. Each test calls
 * setup for the program's name, version and page, loads settings from an empty program directory,
 * and passes a JSON payload whose fields take the place of those defaults. build_subject fills a
 * template and build_body lays out fixed headings, an image list and an optional block about the
 * machine.
 */
#include "feedback/feedback.h"

#include "support.h"

#include <gtest/gtest.h>

namespace feedback {
namespace {

using testing::ProgramDir;

TEST(FeedbackReport, SubjectExamples) {
  ProgramDir dir;
  setup("Mirulen", "1.7.11", "lexo.html");
  struct Case {
    const char* template_;
    json payload;
    const char* expected;
  } cases[] = {
      {"", json{{"title", "画面が固まる"}}, "[問合せ] Mirulen v1.7.11（lexo.html） 画面が固まる"},
      {"", json{{"version", "v2"}, {"screen", ""}, {"title", "t"}}, "[問合せ] Mirulen v2（lexo.html） t"},
      {"", json{{"version", "V3"}, {"kind", "要望"}}, "[要望] Mirulen vV3（lexo.html） （標題なし）"},
      {"{標題}/{対象機能}", json{{"title", "a\tb\u3000\u3000c\nd"}, {"feature", " 一覧 "}}, "a b c d/一覧"},
      {"  {種別}  {版}  ", json{{"app", ""}}, "問合せ v1.7.11（lexo.html）"},
      // A replacement is not protected from the later steps.
      {"{アプリ}", json{{"app", "{標題}"}, {"title", "T"}}, "T"},
  };
  for (const auto& c : cases) {
    Settings cfg = load_settings();
    cfg.values["mail_subject"] = c.template_;
    EXPECT_EQ(build_subject(c.payload, cfg), c.expected) << c.payload.dump();
  }
}

// The leading space belongs to the result, so an empty version leaves no gap. Only a small "v"
// counts as already there, hence "V2" becomes " vV2".
TEST(FeedbackReport, VersionPartRules) {
  EXPECT_EQ(version_part(""), "");
  EXPECT_EQ(version_part("v2"), " v2");
  EXPECT_EQ(version_part("2.0"), " v2.0");
  EXPECT_EQ(version_part("V2"), " vV2");
}

TEST(FeedbackReport, BodyLayoutWithImagesAndEnvironment) {
  ProgramDir dir;
  setup("App", "1.0", "s.html");
  Settings cfg = load_settings();
  json payload = {{"kind", "不具合"},
                  {"title", "T"},
                  {"body", "line1\n\nline2  \n\n\n"},
                  {"images", json::array({json{{"name", "a.png"}, {"data", ""}}, json{{"data", ""}}})}};
  std::string body = build_body(payload, cfg);
  // Stops just before the machine's name, which differs from host to host. Both images are listed
  // although their data is empty, and the one without a name becomes image.png.
  std::string head =
      "【対象アプリ名】App\n【バージョン　】1.0（s.html）\n【対象機能　　】\n【種別　　　　】不具合\n"
      "【標題　　　　】T\n\nline1\n\nline2\n\n【添付画像　　】2 枚\n　 1. a.png\n　 2. image.png\n\n"
      "──────────────────────────────\n＜環境＞\n　PC名　　　　 : ";
  EXPECT_EQ(body.substr(0, head.size()), head);
  EXPECT_EQ(body.back(), '\n');
  EXPECT_NE(body[body.size() - 2], '\n');
  EXPECT_NE(body.find("\n　日時　　　　 : "), std::string::npos);
}

TEST(FeedbackReport, BodyWithoutEnvironmentOrImages) {
  ProgramDir dir;
  setup("App", "1.0", "s.html");
  Settings cfg = load_settings();
  json payload = {{"title", "T"}, {"body", "text \u3000\n"}};
  std::string expected =
      "【対象アプリ名】App\n【バージョン　】1.0（s.html）\n【対象機能　　】\n【種別　　　　】問合せ\n"
      "【標題　　　　】T\n\ntext\n";
  EXPECT_EQ(build_body(payload, cfg, false), expected);
  std::string with_env = build_body(payload, cfg);
  // The extra 4 bytes are one line end and the first "─", which takes 3 bytes in UTF-8.
  EXPECT_EQ(with_env.substr(0, expected.size() + 4), expected + "\n─");

  payload["images"] = json::array({json{{"name", "x.png"}}});
  EXPECT_EQ(build_body(payload, cfg, false), expected + "\n【添付画像　　】1 枚\n　 1. x.png\n");
}

}  // namespace
}  // namespace feedback
