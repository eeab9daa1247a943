// The memory model against values worked out by hand from the published formulas and
// default parameters, and the orderings any schedule must keep.
#include "lexo_app/store/memory_model.h"

#include "lexo_app/methods/prepare.h"
#include "lexo_app/settings/config.h"
#include "support.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace lexo {
namespace {

using History = std::vector<std::pair<std::string, std::string>>;  // grade, done_at

std::optional<MemoryState> run(const History& h, double retention = 0.9) {
  std::optional<MemoryState> s;
  for (const auto& [grade, at] : h) s = next_state(s, grade, at, retention);
  return s;
}

std::string due(const MemoryState& s) { return core::civil_date(s.due_day); }

TEST(MemoryModel, ShortHistoriesGiveTheHandComputedStates) {
  struct Case {
    const char* what;
    History history;
    double stability, difficulty;
    const char* due;
  };
  const std::vector<Case> cases = {
      {"first 覚えていた (Good)", {{"覚えていた", "2026-03-01 09:00:00"}}, 2.3065, 2.11810, "2026-03-03"},
      {"first 思い出した (Hard)", {{"思い出した", "2026-03-01 09:00:00"}}, 1.2931, 5.11217, "2026-03-02"},
      {"first 初めて出会った (Again)", {{"初めて出会った", "2026-03-01 09:00:00"}}, 0.212, 6.4133, "2026-03-02"},
      {"first 忘れてた (Again)", {{"忘れてた", "2026-03-01 23:59:59"}}, 0.212, 6.4133, "2026-03-02"},
      // R = 0.94685 after one day; S = 2.3065 * (1 + e^w8 (11 - D) S^-w9 (e^(w10 (1 - R)) - 1)).
      {"Good, Good a day later",
       {{"覚えていた", "2026-03-01 09:00:00"}, {"覚えていた", "2026-03-02 08:00:00"}},
       7.31530,
       2.11121,
       "2026-03-09"},
      // R = 0.55891 after 100 days; the lapse formula, below the cap S / e^(w17 w18).
      {"Good, Again 100 days later",
       {{"覚えていた", "2026-03-01 09:00:00"}, {"忘れてた", "2026-06-09 09:00:00"}},
       1.08285,
       7.39450,
       "2026-06-10"},
      // Same day: S e^(w17 (G - 3 + w18)) S^-w19, at least S for Good.
      {"Good, Good the same day",
       {{"覚えていた", "2026-03-01 09:00:00"}, {"覚えていた", "2026-03-01 21:00:00"}},
       2.3065,
       2.11121,
       "2026-03-03"},
      // Same-day Hard: e^(w17 (2 - 3 + w18)) S^-w19 = 0.6108 * 2.3065^-0.0658 = 0.578 < 1, floored
      // at 1, so S stays; D = w7 D0(Easy) + (1 - w7) (D + w6 (10 - D) / 9) from D0(Good) = 2.11810.
      {"Good, then Hard the same day",
       {{"覚えていた", "2026-03-01 09:00:00"}, {"思い出した", "2026-03-01 21:00:00"}},
       2.3065,
       4.75286,
       "2026-03-03"},
      // Each same-day Hard keeps S = w1 (unfloored it fell to 0.7765, then 0.4823); D climbs
      // 5.11217 -> 6.74046 -> 7.82139 by the same difficulty step.
      {"three Hards the same day",
       {{"思い出した", "2026-03-01 09:00:00"},
        {"思い出した", "2026-03-01 12:00:00"},
        {"思い出した", "2026-03-01 18:00:00"}},
       1.2931,
       7.82139,
       "2026-03-02"},
      {"Good, Again the same day",
       {{"覚えていた", "2026-03-01 09:00:00"}, {"忘れてた", "2026-03-01 21:00:00"}},
       0.77508,
       7.39450,
       "2026-03-02"},
      // The clock set back a day: elapsed 0, the same-day rule, and the later time stays the latest review.
      {"Good, Again with the clock set back",
       {{"覚えていた", "2026-03-01 09:00:00"}, {"忘れてた", "2026-02-28 21:00:00"}},
       0.77508,
       7.39450,
       "2026-03-02"},
      {"unknown grades and unreadable times are skipped",
       {{"覚えた", "2026-02-01 09:00:00"},
        {"覚えていた", "2026-03-01 09:00:00"},
        {"", "2026-03-02 09:00:00"},
        {"忘れてた", "yesterday"},
        {"覚えていた", "2026-03-02 08:00:00"}},
       7.31530,
       2.11121,
       "2026-03-09"},
  };
  for (const auto& c : cases) {
    const auto s = run(c.history);
    ASSERT_TRUE(s) << c.what;
    EXPECT_NEAR(s->stability, c.stability, 1e-4) << c.what;
    EXPECT_NEAR(s->difficulty, c.difficulty, 1e-4) << c.what;
    EXPECT_EQ(due(*s), c.due) << c.what;
  }
  EXPECT_FALSE(run({{"覚えた", "2026-03-01 09:00:00"}, {"忘れてた", "2026/03/01"}}));
}

TEST(MemoryModel, RecallIsNinetyPercentAfterStabilityDaysAndFallsWithTime) {
  const auto s = run({{"覚えていた", "2026-03-01 09:00:00"}});  // S = 2.3065 days
  const auto at = [](const char* t) { return *core::parse_civil(t); };
  EXPECT_DOUBLE_EQ(recall_at(*s, at("2026-03-01 09:00:00")), 1.0);
  EXPECT_DOUBLE_EQ(recall_at(*s, at("2026-02-01 09:00:00")), 1.0);  // a clock set back: nothing elapsed
  EXPECT_NEAR(recall_after(2.3065, 2.3065), 0.9, 1e-12);
  EXPECT_NEAR(recall_at(*s, at("2026-03-02 09:00:00")), 0.94685, 1e-4);
  EXPECT_GT(recall_at(*s, at("2026-03-10 09:00:00")), recall_at(*s, at("2026-04-10 09:00:00")));
}

TEST(MemoryModel, MoreSuccessesDueLaterALapseDueEarlier) {
  // Each review on its due day; the next history is this one plus one grade.
  const History goods = {{"覚えていた", "2026-01-01 09:00:00"}};
  std::optional<MemoryState> s = run(goods);
  History h = goods;
  for (int i = 0; i < 6; ++i) {
    const std::string on = core::civil_date(s->due_day) + " 09:00:00";
    struct Step {
      const char* grade;
      bool later;
    };
    for (const Step& step :
         {Step{"覚えていた", true}, Step{"思い出した", true}, Step{"忘れてた", false}, Step{"初めて出会った", false}}) {
      History next = h;
      next.emplace_back(step.grade, on);
      const auto after = run(next);
      const int64_t gap_before = s->due_day - s->last.day, gap_after = after->due_day - after->last.day;
      if (step.later)
        EXPECT_GE(gap_after, gap_before) << step.grade << " after " << h.size();
      else
        EXPECT_LT(gap_after, gap_before) << step.grade << " after " << h.size();
    }
    const auto hard = run([&] {
      History x = h;
      x.emplace_back("思い出した", on);
      return x;
    }());
    h.emplace_back("覚えていた", on);
    const auto good = run(h);
    EXPECT_GE(good->due_day, hard->due_day);
    EXPECT_GT(good->due_day, s->due_day);
    s = good;
  }
}

TEST(MemoryModel, RetentionFromTheSettingsFile) {
  struct Case {
    const char* value;
    double retention;
  };
  for (const Case& c : {Case{"0.8", 0.8}, Case{"0.70", 0.7}, Case{"0.97", 0.97}, Case{"abc", 0.9}, Case{"0.5", 0.9},
                        Case{"2", 0.9}, Case{"0.98", 0.9}, Case{"", 0.9}}) {
    testing::ProgramDir dir;
    dir.write_settings(std::string("[settings]\nreview_retention = ") + c.value + "\n");
    EXPECT_DOUBLE_EQ(study_settings().retention, c.retention) << c.value;
  }
  // A lower retention waits longer: 8 days instead of 2 after a first Good at 0.8.
  EXPECT_EQ(due(*run({{"覚えていた", "2026-03-01 09:00:00"}}, 0.8)), "2026-03-09");
  EXPECT_EQ(due(*run({{"覚えていた", "2026-03-01 09:00:00"}}, 0.97)), "2026-03-02");
}

}  // namespace
}  // namespace lexo
