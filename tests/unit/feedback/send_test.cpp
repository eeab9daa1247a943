/*
 * Runs send() as a whole: a test writes feedback.ini, passes a JSON payload and compares the JSON
 * result and what lies in the archive folder. Validation failures must return before anything is
 * archived, while a failing channel must not stop the other one or the archive. The fixture points
 * the environment at its own bin directory, where a recorder stands in for xdg-open, and the Teams
 * addresses lead to a loopback port where delivery is expected to fail.
 */
#include "feedback/feedback.h"

#include "core/base64.h"
#include "core/paths.h"
#include "support.h"

#include <gtest/gtest.h>

namespace feedback {
namespace {

namespace fs = std::filesystem;

class FeedbackSend : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin_);
    testing::write_recorder(bin_ / "xdg-open", dir_.path() / "open.args", 0);
    setup("App", "1.0", "s.html");
  }
  void write_ini(const std::string& extra) {
    dir_.write_ini("[settings]\nsave_dir = " + archive_.string() + "\n" + extra);
  }
  // Looks at the whole archive directory, so it answers for every send() of the test so far and
  // not only for the last one.
  bool archived_anything() const { return fs::exists(archive_) && !fs::is_empty(archive_); }

  // The order of these members matters: the paths are built from dir_, and env_ from bin_.
  // Destruction runs the other way, so env_ goes before the directory it points into.
  testing::ProgramDir dir_;
  fs::path archive_ = dir_.path() / "archive";
  fs::path bin_ = dir_.path() / "bin";
  testing::EnvOverride env_{{{"PATH", bin_.string()},
                             {"XDG_DATA_HOME", bin_.string()},
                             {"XDG_CONFIG_HOME", bin_.string()},
                             {"XDG_DATA_DIRS", bin_.string()},
                             {"no_proxy", std::nullopt},
                             {"NO_PROXY", std::nullopt},
                             {"http_proxy", std::nullopt}}};
};

TEST_F(FeedbackSend, ValidationInOrderLeavesNoTrace) {
  // The checks run in the order targets, title, body: an empty object lacks both title and body
  // but is told about the title. For a target, false, 0, null and an empty string all mean off.
  struct Case {
    const char* ini;
    json payload;
    const char* message;
  } cases[] = {
      {"", json{{"targets", {{"mail", false}, {"teams", 0}}}, {"title", "t"}, {"body", "b"}},
       "送り先が選ばれていません"},
      {"send_mail = いいえ\nsend_teams = no\n", json{{"title", "t"}, {"body", "b"}}, "送り先が選ばれていません"},
      {"", json::parse(R"({"targets": {"mail": null, "teams": ""}})"), "送り先が選ばれていません"},
      {"", json::object(), "標題を入れてください"},
      {"", json{{"title", " \u3000 "}, {"body", "b"}}, "標題を入れてください"},
      {"", json{{"title", "t"}, {"body", "\n \n\t"}}, "本文を入れてください"},
      {"", json{{"title", "t"}, {"body", 5}}, nullptr},
  };
  for (const auto& c : cases) {
    write_ini(c.ini);
    json r = send(c.payload);
    // A body that is a number has no expected result; the case only shows that send() returns. It
    // stands last, since a report archived by it would spoil the archive check of any case after
    // it.
    if (!c.message) continue;
    EXPECT_EQ(r, json({{"ok", false}, {"message", c.message}})) << c.payload.dump();
    EXPECT_FALSE(archived_anything()) << c.payload.dump();
  }
  // A payload that is no object is handled like an empty one.
  EXPECT_EQ(send(json::array()), json({{"ok", false}, {"message", "標題を入れてください"}}));
}

TEST_F(FeedbackSend, MissingTargetKeyFallsBackToTheSetting) {
  write_ini("teams_url = https://127.0.0.1:9/\n");
  // Only teams is named, so mail follows the setting, which is on here without being written in
  // the file. Mail is therefore tried, and it fails for want of an address.
  json r = send(json{{"targets", {{"teams", true}}}, {"title", "t"}, {"body", "b"}});
  ASSERT_TRUE(r.contains("mail")) << r.dump();
  ASSERT_TRUE(r.contains("teams"));
  EXPECT_EQ(r["mail"], json({{"ok", false}, {"message", "宛先が設定されていません（feedback.ini の mail_to）"}}));
  EXPECT_FALSE(r["ok"]);
  EXPECT_TRUE(archived_anything()) << "the report is archived all the same";
}

TEST_F(FeedbackSend, MailSucceedsTeamsFailsAndTheResultSaysBoth) {
  write_ini("mail_to = to@example.com\nmail_method = eml\nteams_url = https://127.0.0.1:9/hook\n");
  json payload = {{"kind", "要望"},
                  {"title", "ほしい"},
                  {"body", "本文\n"},
                  {"images", json::array({json{{"name", "a.png"}, {"data", core::base64_encode("PNG")}},
                                          json{{"name", "b.png"}, {"data", "QQ"}}})}};
  json r = send(payload);
  std::vector<std::string> keys;
  // The order of the keys is part of the check, not only their presence.
  for (auto& [k, v] : r.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "subject", "folder", "images", "notes", "mail", "teams", "message"}));
  EXPECT_FALSE(r["ok"]);
  EXPECT_EQ(r["subject"], "[要望] App v1.0（s.html） ほしい");
  EXPECT_EQ(r["images"], 1);
  EXPECT_EQ(r["notes"], json::array({"画像 2 を読み取れませんでした"}));
  EXPECT_TRUE(r["mail"]["ok"]) << r.dump();
  EXPECT_FALSE(r["teams"]["ok"]);
  std::string folder = r["folder"];
  EXPECT_EQ(fs::path(folder).parent_path(), archive_);
  // One line for each channel, then the archive folder, then the notes.
  EXPECT_EQ(r["message"], r["mail"]["message"].get<std::string>() + "\n" + r["teams"]["message"].get<std::string>() +
                              "\n控え: " + folder + "\n画像 2 を読み取れませんでした");
  std::string eml = core::read_file(fs::path(folder) / "問合せ.eml");
  EXPECT_NE(eml.find("filename=a.png"), std::string::npos);
  std::string text = core::read_file(fs::path(folder) / "本文.txt");
  // A rfind that may only match at position 0 is a test for the beginning of the text. The
  // archived text starts with the subject and an empty line, in CR LF.
  EXPECT_EQ(text.rfind("[要望] App v1.0（s.html） ほしい\r\n\r\n【対象アプリ名】App\r\n", 0), 0u);
}

}  // namespace
}  // namespace feedback
