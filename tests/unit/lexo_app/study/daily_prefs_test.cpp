/*
 * Checks how two daily preferences are saved: the number of new cards per day and the side the
 * printed sheet hides. Each test saves a value, then compares both the reply and a fresh
 * bootstrap, so what is reported and what is stored must agree. A bad value is not refused: the
 * reply is still ok and carries the fallback.
 */
#include "lexo_app/study/daily_prefs.h"

#include "lexo_app/study/prefs.h"
#include "study_fixture.h"

namespace lexo::testing {
namespace {

using DailyPrefs = StudyTest;

TEST_F(DailyPrefs, NewPerDayTakesAnyBadValueAsTheDefault) {
  // The accepted range ends at 500, as 500 is kept and 501 falls back to 20. Numbers may come as
  // text, with outer spaces or full-width digits.
  const std::vector<std::pair<json, int64_t>> cases = {
      {25, 25},    {"0", 0},  {" 500 ", 500}, {"１０", 10},  {"abc", 20}, {-1, 20},
      {10000, 20}, {501, 20}, {"", 20},       {nullptr, 20}, {7.5, 20},   {json::array(), 20},
  };
  for (const auto& [count, expected] : cases) {
    SCOPED_TRACE(count.dump());
    save_new_per_day(col, 3);  // a value before, which a bad one must not keep
    const json r = save_new_per_day(col, count);
    EXPECT_EQ(r["ok"], true);
    EXPECT_EQ(r["new_per_day"], expected);
    EXPECT_EQ(bootstrap(col)["new_per_day"], expected);
  }
}

TEST_F(DailyPrefs, ABadValueFallsBackToTheSettingsFilesPace) {
  StudySettings settings = default_settings(dir.path());
  settings.new_per_day = 8;
  const Collection col8(dir.path() / "lexo.db", settings);
  EXPECT_EQ(bootstrap(col8)["new_per_day"], 8);
  EXPECT_EQ(save_new_per_day(col8, 12)["new_per_day"], 12);
  EXPECT_EQ(bootstrap(col8)["new_per_day"], 12);
  // The fallback is the 8 of the settings, neither the 12 saved just before nor the usual 20.
  EXPECT_EQ(save_new_per_day(col8, "abc")["new_per_day"], 8);
}

TEST_F(DailyPrefs, SheetHidesMeaningUnlessTheWordIsChosen) {
  EXPECT_EQ(bootstrap(col)["sheet_hides"], "意味");
  const std::vector<std::pair<json, std::string>> cases = {
      {"英単語", "英単語"}, {" 英単語 ", "英単語"}, {"意味", "意味"}, {"word", "意味"}, {nullptr, "意味"}, {1, "意味"},
  };
  for (const auto& [which, expected] : cases) {
    SCOPED_TRACE(which.dump());
    // Starts from the choice that is not the default, so a bad value has to change something to
    // pass.
    save_sheet_hides(col, "英単語");
    const json r = save_sheet_hides(col, which);
    EXPECT_EQ(r["ok"], true);
    EXPECT_EQ(r["sheet_hides"], expected);
    EXPECT_EQ(bootstrap(col)["sheet_hides"], expected);
  }
}

}  // namespace
}  // namespace lexo::testing
