/*
 * Checks what the feedback form is told and how its answers are read back. setup stores the host's
 * name, version, screen and extra rows for later calls, and info, env_lines and _fields combine
 * them with the ini file and the environment. Since these values outlive a call, each test that
 * depends on them runs setup first. The remaining tests cover two small helpers for padding labels
 * and cutting the host out of a URL.
 */
#include "feedback/feedback.h"

#include "support.h"

#include <gtest/gtest.h>

namespace feedback {
namespace {

using testing::ProgramDir;

TEST(FeedbackForm, InfoListsItsKeysInOrderAndKeepsSecretsBack) {
  ProgramDir dir;
  dir.write_ini(
      "[settings]\nmail_to = to@x\nmail_from = secret-from@x\nsmtp_server = smtp.secret\n"
      "smtp_password = pa55word\nteams_url = HTTPS://Teams.Example:8443/path/secret-token\nproxy = http://px:3128\n");
  json o = setup("Mirulen", "1.7.11", "lexo.html", Rows{{"単語", "3 件"}});
  std::vector<std::string> keys;
  for (auto& [k, v] : o.items()) keys.push_back(k);
  EXPECT_EQ(
      keys,
      (std::vector<std::string>{
          "module",     "app",         "version",    "screen",  "kinds",        "templates",         "labels",
          "mail_ready", "mail_reason", "mail_to",    "mail_cc", "mail_method",  "mail_method_label", "teams_ready",
          "teams_host", "send_mail",   "send_teams", "config",  "config_state", "save_dir",          "env"}));
  EXPECT_EQ(o["module"], "1.2");
  EXPECT_EQ(o["version"], "1.7.11");
  EXPECT_EQ(o["teams_host"], "Teams.Example:8443");
  EXPECT_EQ(o["templates"].begin().key(), "問合せ");
  // The search covers the whole JSON text, so a secret fails the test whichever key it slips into.
  // For the Teams address only host and port may appear, since the path holds the token.
  std::string text = o.dump();
  for (const char* secret : {"secret-from", "smtp.secret", "pa55word", "secret-token", "px:3128"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  bool has_extra = false;
  for (const auto& row : o["env"]) has_extra |= row["name"] == "単語" && row["value"] == "3 件";
  EXPECT_TRUE(has_extra);
}

TEST(FeedbackForm, SetupKeepsEarlierValuesForEmptyArguments) {
  ProgramDir dir;
  setup("A", "1.0", "lexo.html", Rows{{"x", "1"}});
  json o = setup("", "", "", Rows{});
  EXPECT_EQ(o["app"], "A");
  EXPECT_EQ(o["screen"], "lexo.html");
  // info picks up the rewritten file without another setup call, and its values win over those
  // given by the host. The Japanese key is accepted as the version.
  dir.write_ini("[settings]\napp_name = FromFile\nバージョン = 9\n");
  o = info();
  EXPECT_EQ(o["app"], "FromFile");
  EXPECT_EQ(o["version"], "9");
}

TEST(FeedbackForm, EnvironmentRowsInOrder) {
  testing::EnvOverride env({{"LOGNAME", std::nullopt}, {"USER", "tester"}});
  setup("A", "1", "s", Rows{{"単語", "1 件"}});
  auto rows = env_lines();
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"PC名", "ユーザー名", "OS", "実行体", "ランタイム", "単語", "日時"}));
  EXPECT_EQ(rows[1].value, "tester");
  EXPECT_NE(rows[2].value.find(" ("), std::string::npos);

  // LOGNAME is still unset from the override above, so no variable names the user and the row is
  // left out instead of shown empty.
  testing::EnvOverride none({{"USER", std::nullopt}, {"LNAME", std::nullopt}, {"USERNAME", std::nullopt}});
  for (const auto& r : env_lines()) EXPECT_NE(r.name, "ユーザー名");
}

TEST(FeedbackForm, PadFillsToTwelveColumns) {
  struct Case {
    const char* name;
    int blanks;
  } cases[] = {{"PC名", 4},       {"ユーザー名", 1},    {"OS", 5},      {"実行体", 3},
               {"日時", 4},       {"読み上げ", 2},      {"abcdefg", 3}, {"abcdefghijkl", 0},
               {"ランタイム", 1}, {"abcdefghijklm", 0}, {"±", 5}};
  // ASCII counts as one column, Japanese characters as two, and the filler is two columns wide.
  // "PC名" takes 4 columns and needs (12 - 4) / 2 = 4 blanks. For "abcdefg" the 5 missing columns
  // round up to 3 blanks, and "±" needs 5 because it counts as two columns.
  for (const auto& c : cases) {
    std::string expected = c.name;
    for (int i = 0; i < c.blanks; ++i) expected += "\u3000";
    EXPECT_EQ(_pad(c.name), expected) << c.name;
  }
}

TEST(FeedbackForm, FieldsFallBackToWhatTheComponentKnows) {
  ProgramDir dir;
  setup("Host", "2.0", "x.html");
  auto cfg = reload_config();
  Fields f = _fields(json::object(), *cfg);
  EXPECT_EQ(f.kind, "問合せ");
  EXPECT_EQ(f.app, "Host");
  EXPECT_EQ(f.version, "2.0（x.html）");
  EXPECT_EQ(f.feature, "");

  // A blank app is kept as the user's empty answer, while a blank kind or version falls back.
  // Numbers turn into text.
  f = _fields(json{{"app", "   "}, {"kind", " \u3000 "}, {"version", ""}, {"title", " t "}, {"feature", 5}}, *cfg);
  EXPECT_EQ(f.app, "");
  EXPECT_EQ(f.kind, "問合せ");
  EXPECT_EQ(f.version, "2.0（x.html）");
  EXPECT_EQ(f.title, "t");
  EXPECT_EQ(f.feature, "5");

  // The screen in the payload replaces the one from setup inside the version text, and a value
  // that is neither text nor number, such as an array, reads as empty.
  f = _fields(json{{"screen", "y.html"}, {"kind", 3.5}, {"title", json::array()}}, *cfg);
  EXPECT_EQ(f.version, "2.0（y.html）");
  EXPECT_EQ(f.kind, "3.5");
  EXPECT_EQ(f.title, "");
}

TEST(FeedbackForm, HostOfUrl) {
  struct Case {
    const char* url;
    const char* host;
  } cases[] = {
      {"https://a.example.com/x/y", "a.example.com"},
      {"  HTTP://User@Host:8080/p ", "User@Host:8080"},
      {"https://only-host", "only-host"},
      {"ftp://a/b", ""},
      {"a.example.com/x", ""},
      {"", ""},
  };
  // The scheme may be in any case, but user part, port and letter case of the host are kept.
  // Anything other than http or https gives an empty host.
  for (const auto& c : cases) EXPECT_EQ(_host_of(c.url), c.host) << c.url;
}

}  // namespace
}  // namespace feedback
