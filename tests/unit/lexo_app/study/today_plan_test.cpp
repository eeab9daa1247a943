/*
 * Checks the daily plan: how many new cards are left, how many reviews are due and how many lapsed
 * cards wait to be relearned today. The fixture owns a clock that a test can move, and the
 * collection named moved reads it, so that a day can end in the middle of a test. Records with
 * chosen times are written through the fixture's col, then the plan is read through moved on the
 * same file. The plan's numbers are also compared with what test_start really picks, since a
 * learner sees both.
 */
#include "lexo_app/study/today_plan.h"

#include "lexo_app/study/daily_prefs.h"
#include "lexo_app/study/quiz_records.h"
#include "lexo_app/study/quiz_select.h"
#include "study_fixture.h"

#include <ctime>

namespace lexo::testing {
namespace {

// A collection on the fixture's file whose clock the test moves.
class DailyPlan : public StudyTest {
 protected:
  // The clock captures this and reads now_ when called, so a later at() also changes the time for
  // a collection that already exists.
  StudySettings clocked() {
    StudySettings s = default_settings(dir.path());
    s.clock = [this] { return now_; };
    return s;
  }
  // The text has to be a time that parse_local accepts, as the result is dereferenced unchecked.
  void at(const char* local) { now_ = *core::parse_local(local); }

  // Registers E001 to E00n; the zero padding keeps text order and number order the same for up to
  // 999 cards.
  void cards(int n, bool with_example = false) {
    for (int i = 1; i <= n; ++i) {
      char reg[8];
      std::snprintf(reg, sizeof reg, "E%03d", i);
      card(reg, 1, "w", "", with_example ? "An example." : "");
    }
  }

  // The default count of 0 sets no limit, so what shortens the list is the day's quota.
  std::vector<std::string> picked_new(const json& kind, const json& order = "ランダム", const json& count = 0) {
    std::vector<std::string> out;
    const json result = test_start(moved, kind, order, "新しい単語", count, "");
    for (const auto& r : result["rows"]) out.push_back(r["reg_no"]);
    return out;
  }

  // Must stay above moved: members are initialised in the order they are declared, and the clock
  // handed to moved reads this one.
  std::time_t now_ = *core::parse_local("2026-03-10 12:00:00");
  Collection moved{dir.path() / "lexo.db", clocked()};
};

using V = std::vector<std::string>;

// The day's quota: cards first tested today count against it, cards tested before today never
// do, and the pace itself reads any bad value as the default.
TEST_F(DailyPlan, NewCardsLeftToday) {
  cards(30);
  struct Case {
    const char* name;
    json per_day;
    std::vector<std::pair<std::string, std::string>> records;  // reg_no, done_at (単語)
    int64_t left;
  };
  // What is left is the pace less the cards first tested today, not below 0 and not above the
  // number of untested cards: 20 - 3 = 17, 2 - 3 gives 0, and a pace of 500 with 30 cards of which
  // one is tested gives 29. Repeats count by card, so three answers to E001 use up one place.
  const std::vector<Case> cases = {
      {"nothing tested", 20, {}, 20},
      {"three first tested today",
       20,
       {{"E001", "2026-03-10 08:00:00"}, {"E002", "2026-03-10 00:00:00"}, {"E003", "2026-03-10 23:59:59"}},
       17},
      {"repeats today count once",
       20,
       {{"E001", "2026-03-10 08:00:00"}, {"E001", "2026-03-10 08:05:00"}, {"E001", "2026-03-10 08:09:00"}},
       19},
      {"tested before today",
       20,
       {{"E001", "2026-03-09 23:59:59"}, {"E001", "2026-03-10 09:00:00"}, {"E002", "2026-01-01 10:00:00"}},
       20},
      {"tomorrow's record on a clock set back", 20, {{"E001", "2026-03-11 00:00:00"}}, 20},
      {"pace 5, two today", "5", {{"E004", "2026-03-10 10:00:00"}, {"E005", "2026-03-10 10:00:00"}}, 3},
      {"pace 2, three today",
       2,
       {{"E004", "2026-03-10 10:00:00"}, {"E005", "2026-03-10 10:00:00"}, {"E006", "2026-03-10 10:00:00"}},
       0},
      {"pace 0", 0, {}, 0},
      {"no more than never tested", 500, {{"E001", "2026-03-01 10:00:00"}}, 29},
      {"abc", "abc", {}, 20},
      {"-1", -1, {}, 20},
      {"10000", 10000, {}, 20},
      {"fraction", "2.5", {}, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cards stay and the records go, so a case does not inherit answers from the one before.
    col.connect().exec("DELETE FROM tests");
    for (const auto& [reg, at] : c.records) record(reg, 1, "単語", "忘れてた", at);
    // Were kinds counted together, this answer would take one from every quota expected above.
    record("E030", 1, "例文", "覚えていた", "2026-03-10 10:00:00");  // another kind's quota
    const json saved = save_new_per_day(moved, c.per_day);
    EXPECT_EQ(saved["ok"], true);
    const json plan = today_plan(moved, "単語");
    EXPECT_EQ(plan["new_left"], c.left);
    // Compared with the reply of the save, not with the input, since "abc" is kept as 20 and "5"
    // as a number.
    EXPECT_EQ(plan["new_per_day"], saved["new_per_day"]);
    EXPECT_EQ(picked_new("単語").size(), static_cast<size_t>(c.left));
  }
}

// New cards: never tested in this kind, in registration order whatever the order asked, at
// most what is left today and at most the question count.
TEST_F(DailyPlan, NewCardsPick) {
  // Added out of order on purpose: E003 comes before E001 and E002, so a pick in order of
  // insertion would fail.
  card("E003", 1, "w", "", "Ex.");
  card("E001", 1, "w", "", "Ex.");
  card("E002", 1, "w", "");
  card("E004", 1, "w", "", "Ex.");
  record("E001", 1, "単語", "覚えていた", "2026-02-01 10:00:00");
  record("E003", 1, "例文", "覚えていた", "2026-02-01 10:00:00");
  save_new_per_day(moved, 3);
  // E001 is no longer new in 単語, while E003, tested in 例文 alone, still is. For 例文 it is the other
  // way round, and E002 drops out because it has no sentence.
  const std::vector<std::tuple<std::string, json, json, V>> cases = {
      {"単語", "ランダム", 0, {"E002", "E003", "E004"}},
      {"単語", "忘れそうな順", 0, {"E002", "E003", "E004"}},
      {"単語", "登録No順", 2, {"E002", "E003"}},
      {"例文", "ランダム", 0, {"E001", "E004"}},
  };
  for (const auto& [kind, order, count, expected] : cases) {
    SCOPED_TRACE(kind + "/" + order.dump() + "/" + count.dump());
    EXPECT_EQ(picked_new(kind, order, count), expected);
  }
  record("E002", 1, "単語", "初めて出会った", "2026-03-10 09:00:00");
  record("E003", 1, "単語", "覚えていた", "2026-03-10 09:01:00");
  // Two of today's three places are used, which leaves one, for the one card not yet tested.
  EXPECT_EQ(picked_new("単語"), V{"E004"});
}

// Relearning: the latest answer of the kind was today and a lapse.
TEST_F(DailyPlan, RelearningCount) {
  card("E001", 1, "w", "", "Ex.");
  struct Case {
    const char* name;
    std::vector<std::tuple<std::string, std::string, std::string>> records;  // kind, result, done_at
    int64_t word, example;
  };
  // Only the last answer of a kind decides, and it must be from today. 忘れてた and 初めて出会った ask for
  // relearning; 思い出した and 覚えていた end it, until another lapse the same day.
  const std::vector<Case> cases = {
      {"forgotten today", {{"単語", "忘れてた", "2026-03-10 09:00:00"}}, 1, 0},
      {"met today", {{"例文", "初めて出会った", "2026-03-10 09:00:00"}}, 0, 1},
      {"forgotten yesterday", {{"単語", "忘れてた", "2026-03-09 23:00:00"}}, 0, 0},
      {"recalled after the lapse",
       {{"単語", "忘れてた", "2026-03-10 09:00:00"}, {"単語", "思い出した", "2026-03-10 09:10:00"}},
       0,
       0},
      {"lapsed again after a recall",
       {{"単語", "覚えていた", "2026-03-10 09:00:00"}, {"単語", "忘れてた", "2026-03-10 09:10:00"}},
       1,
       0},
      {"remembered today", {{"単語", "覚えていた", "2026-03-10 09:00:00"}}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    col.connect().exec("DELETE FROM tests");
    for (const auto& [kind, result, at] : c.records) record("E001", 1, kind, result, at);
    const json plan = today_plan(moved, "");
    EXPECT_EQ(plan["kinds"]["単語"]["relearning"], c.word);
    EXPECT_EQ(plan["kinds"]["例文"]["relearning"], c.example);
    // With no kind given the plan has a part for each kind and their sum at the top.
    EXPECT_EQ(plan["relearning"], c.word + c.example);
  }
}

// A learner's first two days on a moved clock, every answer given through the bridge's own
// call, so that the same-day repeats of a relearned card are records of that day.
TEST_F(DailyPlan, CountsFollowTheClockAcrossADay) {
  cards(5, true);
  save_new_per_day(moved, 3);
  at("2026-03-10 23:00:00");
  // The same day in two spellings, one with slashes and one in ISO form.
  EXPECT_EQ(today(moved), json({{"ok", true}, {"date", "2026/03/10"}, {"iso", "2026-03-10"}}));
  json plan = today_plan(moved, "単語");
  EXPECT_EQ(plan,
            json({{"ok", true}, {"kind", "単語"}, {"due", 0}, {"new_left", 3}, {"relearning", 0}, {"new_per_day", 3}}));
  ASSERT_EQ(picked_new("単語"), (V{"E001", "E002", "E003"}));
  test_answer(moved, "E001", 1, "単語", "覚えていた");
  test_answer(moved, "E002", 1, "単語", "忘れてた");
  test_answer(moved, "E003", 1, "単語", "初めて出会った");
  plan = today_plan(moved, "単語");
  // Three cards were met at a pace of 3. E002 and E003 ended in a lapse, which makes two to
  // relearn.
  EXPECT_EQ(plan["new_left"], 0);
  EXPECT_EQ(plan["relearning"], 2);
  EXPECT_TRUE(picked_new("単語").empty());
  // Asked again later in the session: recalled once, forgotten again once.
  at("2026-03-10 23:10:00");
  test_answer(moved, "E002", 1, "単語", "思い出した");
  test_answer(moved, "E003", 1, "単語", "忘れてた");
  plan = today_plan(moved, "単語");
  // Second answers to cards first met today leave the quota as it was.
  EXPECT_EQ(plan["new_left"], 0);
  EXPECT_EQ(plan["relearning"], 1);
  // A card that lapsed today is relearned today; as a review it comes due on a later day, so it is
  // not counted twice.
  EXPECT_EQ(plan["due"], 0);

  // Half a minute past midnight is enough to open a new quota and to turn yesterday's lapses from
  // relearning into reviews.
  at("2026-03-11 00:00:30");
  EXPECT_EQ(today(moved)["iso"], "2026-03-11");
  plan = today_plan(moved, "");
  const json due_pick = test_start(moved, "単語", "忘れそうな順", "復習", 0, "");
  // The count is taken from the review pick itself, so plan and quiz must agree whatever the
  // schedule gives; the next check keeps that from holding with nothing due.
  EXPECT_EQ(plan["kinds"]["単語"]["due"], due_pick["count"]);
  EXPECT_GT(due_pick["count"].get<int64_t>(), 0);
  EXPECT_EQ(plan["kinds"]["単語"]["new_left"], 2);  // only two cards are left untested
  EXPECT_EQ(plan["kinds"]["単語"]["relearning"], 0);
  // No example was ever asked, so five cards are new and the pace allows 3 of them. The kinds have
  // separate quotas, and the total below is 2 + 3.
  EXPECT_EQ(plan["kinds"]["例文"], json({{"due", 0}, {"new_left", 3}, {"relearning", 0}}));
  EXPECT_EQ(plan["due"], due_pick["count"]);
  EXPECT_EQ(plan["new_left"], 5);
  EXPECT_EQ(picked_new("単語"), (V{"E004", "E005"}));
}

}  // namespace
}  // namespace lexo::testing
