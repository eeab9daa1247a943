// The reviews coming due and the calendar of study days, on a clock that stands still.
#include "lexo_app/study/review_plan.h"

#include "study_fixture.h"

#include <cstdlib>

namespace lexo::testing {
namespace {

// Both tests compare against calendar days counted from a fixed today, since forecast and streaks
// shift with the clock.
class ReviewPlan : public StudyTest {
 protected:
  // The variable outlives a single test unless TearDown unsets it.
  void SetUp() override { setenv("MIRULEN_NOW", "2026-03-10 12:00:00", 1); }
  void TearDown() override { unsetenv("MIRULEN_NOW"); }

  // Forecast and calendar both return days as entries with a date d and a count c; this keeps the
  // counts, in day order.
  static std::vector<int64_t> counts(const json& days) {
    std::vector<int64_t> out;
    for (const auto& d : days) out.push_back(d["c"]);
    return out;
  }
};

TEST_F(ReviewPlan, ForecastCountsEachCardOnItsDueDayOverdueToday) {
  card("A", 1, "w", "", "ex");
  card("B");
  card("C");
  card("D");
  card("N");                                                    // never tested: not a review
  record("A", 1, "単語", "覚えていた", "2026-03-01 09:00:00");  // due 03-03, overdue
  record("A", 1, "例文", "忘れてた", "2026-03-10 09:00:00");    // due 03-11
  record("B", 1, "単語", "忘れてた", "2026-03-10 09:00:00");    // due 03-11
  record("C", 1, "単語", "覚えていた", "2026-03-09 09:00:00");
  record("C", 1, "単語", "覚えていた", "2026-03-11 09:00:00");  // dated tomorrow: due 03-22
  record("D", 1, "単語", "覚えていた", "2026-03-01 09:00:00");
  record("D", 1, "単語", "覚えていた", "2026-03-03 09:00:00");
  record("D", 1, "単語", "覚えていた", "2026-03-14 09:00:00");  // due after the 14 days
  record("D", 1, "例文", "覚えていた", "2026-03-01 09:00:00");  // D has no example: not asked
  struct Case {
    const char* kind;
    int64_t today;
    std::vector<std::pair<int, int64_t>> ahead;  // day offset, count; every other day 0
  };
  // For 単語, A is overdue and counts today, B falls on day 1 and C on day 12 (03-22). For 例文 only A
  // counts, on day 1. An empty kind adds the two up, which gives 2 on day 1; an unknown kind has
  // no reviews.
  for (const Case& c : {Case{"単語", 1, {{1, 1}, {12, 1}}}, Case{"例文", 0, {{1, 1}}}, Case{"", 1, {{1, 2}, {12, 1}}},
                        Case{"その他", 0, {}}}) {
    const json f = review_forecast(col, c.kind);
    // Fifteen entries: today and the 14 days after it. D's 単語 review lies beyond them and appears
    // nowhere.
    std::vector<int64_t> expected(15, 0);
    expected[0] = c.today;
    for (const auto& [day, n] : c.ahead) expected[static_cast<size_t>(day)] = n;
    EXPECT_EQ(f["today"], c.today) << c.kind;
    EXPECT_EQ(counts(f["days"]), expected) << c.kind;
    EXPECT_EQ(f["days"][0]["d"], "2026-03-10");
    EXPECT_EQ(f["days"][14]["d"], "2026-03-24");
  }
}

TEST_F(ReviewPlan, CalendarCountsAnswersPerDayAndTheStreaks) {
  for (const char* at : {"2026-03-09 23:59:59", "2026-03-09 08:00:00", "2026-03-08 10:00:00", "2026-03-07 10:00:00",
                         "2026-02-20 10:00:00", "2026-02-21 10:00:00", "2026-02-22 10:00:00", "2026-02-23 10:00:00",
                         "2026-02-24 10:00:00", "2025-01-01 10:00:00", "2026-04-01 10:00:00"})
    record("A", 1, "単語", "覚えていた", at);
  record("A", 1, "例文", "覚えていた", "2026-03-05 10:00:00");
  json c = study_calendar(col, "単語");
  // A year that ends today, both ends included.
  ASSERT_EQ(c["days"].size(), 365u);
  EXPECT_EQ(c["days"][0]["d"], "2025-03-11");
  EXPECT_EQ(c["days"][364]["d"], "2026-03-10");
  EXPECT_EQ(counts(c["days"])[363], 2);
  // Eleven 単語 answers less the two outside the year.
  EXPECT_EQ(c["total"], 9);           // not 2025-01-01, not the future day
  EXPECT_EQ(c["current_streak"], 3);  // up to yesterday: today has none yet
  // The run from 02-20 to 02-24, longer than the current one from 03-07 to 03-09.
  EXPECT_EQ(c["longest_streak"], 5);
  EXPECT_EQ(study_calendar(col, "")["total"], 10);
  // The one 例文 answer is from 03-05; with neither today nor yesterday studied the streak is
  // broken.
  EXPECT_EQ(study_calendar(col, "例文")["current_streak"], 0);

  record("A", 1, "単語", "覚えていた", "2026-03-10 07:00:00");
  c = study_calendar(col, "単語");
  // An answer today extends the run to 03-07 through 03-10.
  EXPECT_EQ(c["current_streak"], 4);
  EXPECT_EQ(c["longest_streak"], 5);
}

}  // namespace
}  // namespace lexo::testing
