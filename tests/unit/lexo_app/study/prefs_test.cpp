/*
 * Checks the preferences kept in the database: the speaking rate and voice, and the conditions
 * last chosen for each kind of test. Values go in through the save functions and are mostly read
 * back through bootstrap, the reply the page starts from, so that storing and falling back are
 * tested together. Some tests write to the store directly with set_pref to reach values the save
 * functions would not leave there. Those that need other defaults build a Collection of their own
 * from changed settings.
 */
#include "lexo_app/study/prefs.h"

#include "study_fixture.h"

namespace lexo::testing {
namespace {

using Prefs = StudyTest;

// Returns the keys in the order the object holds them. The lists expected below are not
// alphabetical, so they also pin the order in which the reply is built.
std::vector<std::string> keys(const json& o) {
  std::vector<std::string> out;
  for (const auto& [k, v] : o.items()) out.push_back(k);
  return out;
}

TEST_F(Prefs, BootstrapOnAFreshDatabase) {
  card("E0001");
  record("E0001", 1, "単語", "覚えていた", "2026-01-01 10:00:00");
  json b = bootstrap(col);
  EXPECT_EQ(keys(b), (std::vector<std::string>{"app", "version", "levels", "today", "level_min", "level_max",
                                               "test_pref", "total", "tests", "cfg", "new_per_day", "sheet_hides"}));
  EXPECT_EQ(b["app"], "Mirulen");
  EXPECT_EQ(b["levels"], json({"覚えていた", "思い出した", "初めて出会った", "忘れてた"}));
  EXPECT_EQ(b["total"], 1);
  EXPECT_EQ(b["tests"], 1);
  EXPECT_EQ(b["test_pref"], json::object());
  EXPECT_EQ(b["new_per_day"], 20);
  EXPECT_EQ(b["sheet_hides"], "意味");
  // Nothing has been saved yet, so these values come from the settings and the built-in defaults.
  const json& cfg = b["cfg"];
  EXPECT_EQ(keys(cfg), (std::vector<std::string>{"speak_lang", "speak_rate", "speak_rate_ini", "rate_min", "rate_max",
                                                 "speak_voice", "speak_voice_ini", "speak_auto", "speak_leadin",
                                                 "test_count", "list_chunk", "zoom"}));
  EXPECT_EQ(cfg["speak_lang"], "en-US");
  EXPECT_DOUBLE_EQ(cfg["speak_rate"].get<double>(), 0.9);
  EXPECT_EQ(cfg["speak_voice"], "");
  EXPECT_EQ(cfg["speak_auto"], true);
  EXPECT_EQ(cfg["speak_leadin"], 15);
  EXPECT_EQ(cfg["test_count"], 20);
  EXPECT_EQ(cfg["list_chunk"], 1000);
  EXPECT_DOUBLE_EQ(cfg["zoom"].get<double>(), 1.0);
}

TEST_F(Prefs, SaveRateTable) {
  struct Case {
    json rate;
    bool ok;
    std::string message;
    double stored_rate;
  };
  const std::string refused = "速さは 0.5〜2.0 で指定してください";
  const std::string reset = "読み上げの速さを設定ファイルのとおりに戻しました";
  // The type matters for zero: the text "0" is a rate out of range and refused, while the number
  // 0, false and the empty text clear the stored rate. 1.234 is rounded to two decimals, and
  // blanks around a number are ignored.
  const std::vector<Case> cases = {
      {"0", false, refused, 0},
      {2.5, false, refused, 0},
      {"abc", false, refused, 0},
      {"1.234", true, "読み上げの速さを 1.23 にしました", 1.23},
      {0, true, reset, 0},
      {1.0, true, "読み上げの速さを 1 にしました", 1},
      {"", true, reset, 0},
      {false, true, reset, 0},
      {" 0.5 ", true, "読み上げの速さを 0.5 にしました", 0.5},
  };
  // The cases share one database and run in order, so the last one, 0.5, is what remains stored
  // for the check after the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate.dump());
    json r = save_rate(col, c.rate);
    EXPECT_EQ(r["ok"], c.ok);
    EXPECT_EQ(r["message"], c.message);
    if (c.ok)
      EXPECT_DOUBLE_EQ(r["rate"].get<double>(), c.stored_rate);
    else
      EXPECT_FALSE(r.contains("rate"));
  }
  // The last accepted rate is what the page gets back at the next start.
  EXPECT_DOUBLE_EQ(bootstrap(col)["cfg"]["speak_rate"].get<double>(), 0.5);
}

TEST_F(Prefs, RefusedRateKeepsTheStoredOne) {
  save_rate(col, "1.5");
  save_rate(col, "3");
  EXPECT_DOUBLE_EQ(bootstrap(col)["cfg"]["speak_rate"].get<double>(), 1.5);
}

TEST_F(Prefs, StoredRateOutOfRangeFallsBackToTheSettingsFile) {
  StudySettings settings = default_settings(dir.path());
  settings.speak_rate = 1.1;
  const Collection col(dir.path() / "lexo.db", settings);
  {
    // Written past the check in save_rate, which would refuse 3. The block closes the connection
    // before bootstrap opens its own.
    auto db = col.connect();
    set_pref(db, "speak_rate", "3", col.now_text());
  }
  json cfg = bootstrap(col)["cfg"];
  EXPECT_DOUBLE_EQ(cfg["speak_rate"].get<double>(), 1.1);
  // speak_rate_ini carries the rate of the settings file, and with the stored 3 ignored both
  // fields agree on 1.1.
  EXPECT_DOUBLE_EQ(cfg["speak_rate_ini"].get<double>(), 1.1);
}

TEST_F(Prefs, VoiceIsStoredTrimmedAndBlanksResetToAutomatic) {
  StudySettings settings = default_settings(dir.path());
  settings.speak_voice = "Ini Voice";
  const Collection col(dir.path() / "lexo.db", settings);
  json r = save_voice(col, "  Samantha ");
  EXPECT_EQ(r, json({{"ok", true}, {"voice", "Samantha"}, {"message", "読み上げの声を「Samantha」にしました"}}));
  EXPECT_EQ(bootstrap(col)["cfg"]["speak_voice"], "Samantha");

  // U+3000 is the full-width space of Japanese input. It has to be trimmed like an ordinary blank,
  // or a voice with an invisible name would be stored.
  r = save_voice(col, "\u3000 ");
  EXPECT_EQ(r["voice"], "");
  EXPECT_EQ(r["message"], "読み上げの声を（自動）に戻しました");
  json cfg = bootstrap(col)["cfg"];
  // Once the stored voice is cleared, the page gets the one from the settings file, although the
  // message speaks of automatic.
  EXPECT_EQ(cfg["speak_voice"], "Ini Voice");
  EXPECT_EQ(cfg["speak_voice_ini"], "Ini Voice");
  EXPECT_NE(dir.log_text().find("読み上げの声: （自動）"), std::string::npos);
}

TEST_F(Prefs, TestConditionsPerKind) {
  EXPECT_EQ(test_pref(col, "単語"), json::object());
  // The unknown kind xyz is saved as 単語, which the next line reads back. The count loses its
  // blanks but stays text, so "0" is kept apart from an empty count.
  EXPECT_EQ(save_test_pref(col, "xyz", "ランダム", "ぜんぶ", " 0 ", "5"), json({{"ok", true}}));
  EXPECT_EQ(test_pref(col, "単語"), json({{"order", "ランダム"}, {"pick", "ぜんぶ"}, {"count", "0"}, {"level", "5"}}));
  // A null count is stored as empty text.
  save_test_pref(col, "例文", "登録No順", "まだ出していない", nullptr, "");
  EXPECT_EQ(test_pref(col, "例文")["count"], "");

  json b = bootstrap(col)["test_pref"];
  EXPECT_EQ(keys(b), (std::vector<std::string>{"単語", "例文"}));
}

TEST_F(Prefs, StoredConditionsArePaddedOrCutToFourFields) {
  {
    auto db = col.connect();
    // The conditions are one tab-separated value per kind. Two fields leave count and level empty;
    // of five, the last one, e, does not appear in the reply.
    set_pref(db, "test_単語", "ランダム\tぜんぶ", col.now_text());
    set_pref(db, "test_例文", "a\tb\tc\td\te", col.now_text());
  }
  EXPECT_EQ(test_pref(col, "単語"), json({{"order", "ランダム"}, {"pick", "ぜんぶ"}, {"count", ""}, {"level", ""}}));
  EXPECT_EQ(test_pref(col, "例文"), json({{"order", "a"}, {"pick", "b"}, {"count", "c"}, {"level", "d"}}));
}

}  // namespace
}  // namespace lexo::testing
