/*
 * Checks what storing, taking back, listing and clearing quiz answers leaves behind, both in the
 * returned JSON and in the tests table. Answers go in through test_answer, or are written with
 * record() or plain SQL where a case needs a chosen time, a foreign uid or a grade that
 * test_answer refuses. Cases that depend on time build a second Collection on lexo.db with a clock
 * of their own, since the clock is part of the settings a Collection is made from. Expected values
 * are exact, so a change in message text, key order of the counts or sort order shows up here.
 */
#include "lexo_app/study/quiz_records.h"

#include "study_fixture.h"

#include "core/clock.h"
#include "lexo_app/store/catalogue.h"
#include "lexo_app/store/records.h"

#include <algorithm>
#include <thread>

namespace lexo::testing {
namespace {

using TestRecords = StudyTest;

// Numbers run separately for each combination of card, branch and kind: branch 1 of 単語 reaches 3,
// while 例文 and branch 2 each start at 1 again.
TEST_F(TestRecords, RunningNumbersPerCardAndKind) {
  // A second between answers: answers of one second are told apart by their random uids, and
  // an undo without one would take back any of them.
  std::time_t now = *core::parse_local("2026-05-01 09:00:00");
  StudySettings settings = default_settings(dir.path());
  // Every reading returns the current value and then moves it one second on, so two answers cannot
  // share a time. The lambda holds now by reference, so now has to outlive the calls made through
  // col.
  settings.clock = [&] { return now++; };
  // This local col hides the fixture's member of the same name, so the answers below run on the
  // ticking clock.
  const Collection col(dir.path() / "lexo.db", settings);
  json first = test_answer(col, "E0001", 1, "単語", "覚えていた");
  ASSERT_TRUE(first["uid"].is_string());
  EXPECT_EQ(first["uid"].get<std::string>().size(), 32u);
  // The uid is random; once its length is checked it is dropped so that the rest of the reply can
  // be compared as a whole.
  first.erase("uid");
  EXPECT_EQ(first, json({{"ok", true}, {"seq", 1}, {"result", "覚えていた"}}));
  EXPECT_EQ(test_answer(col, "E0001", "", "単語", "思い出した")["seq"], 2);  // empty branch is branch 1
  EXPECT_EQ(test_answer(col, "E0001", 0, "単語", "忘れてた")["seq"], 3);
  EXPECT_EQ(test_answer(col, "E0001", 1, "例文", "忘れてた")["seq"], 1);
  EXPECT_EQ(test_answer(col, "E0001", 2, "単語", "忘れてた")["seq"], 1);

  EXPECT_EQ(test_undo(col, "E0001", 1, "単語"), json({{"ok", true}, {"message", "「忘れてた」を取り消しました"}}));
  // The undo removed number 3, and the next answer gets 3 again: the number follows from the
  // records still there, not from a counter that only grows.
  EXPECT_EQ(test_answer(col, "E0001", 1, "単語", "覚えていた")["seq"], 3);
  test_undo(col, "E0001", 1, "単語");
  EXPECT_EQ(test_undo(col, "E0001", 1, "単語")["message"], "「思い出した」を取り消しました");
  EXPECT_EQ(test_undo(col, "E0001", 1, "単語")["message"], "「覚えていた」を取り消しました");
  EXPECT_EQ(test_undo(col, "E0001", 1, "単語"), json({{"ok", false}, {"message", "取り消せる記録がありません"}}));
  // Four undos emptied 単語 of branch 1; the 例文 answer and the one of branch 2 are left, since an
  // undo stays within its card, branch and kind.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tests"), 2);
}

// The page names the answer it takes back; without a name, only an answer given on this
// machine is taken back, never one that came from another.
TEST_F(TestRecords, UndoTakesBackTheNamedAnswerAndNeverAnotherMachines) {
  const std::string given = test_answer(col, "E0001", 1, "単語", "覚えていた")["uid"];
  const std::string newer = test_answer(col, "E0001", 1, "単語", "忘れてた")["uid"];
  {
    auto db = col.connect();
    // Written by SQL because it needs a fixed uid and a time of its own. Dated 2099 it is the
    // newest answer of the card, so an undo that went by time alone would take this one first.
    db.prepare("INSERT INTO tests(reg_no, branch_no, kind, done_at, result, seq, uid) VALUES(?, 1, ?, ?, ?, 3, ?)")
        .bind_all("E0001", "単語", "2099-12-31 23:59:59", "思い出した", "remote")
        .run();
    // This row is what marks the uid 'remote' as an answer that came from another machine; the two
    // answers given above have no such row written here.
    db.prepare("INSERT INTO sync_records(uid, reg_no, branch_no, origin) VALUES('remote', 'E0001', 1, 1)").run();
  }
  // Gives the latest 単語 result as the catalogue sees it, or "none" when the card has no record.
  // The result is returned as a string of its own, so nothing points into the view after the call.
  const auto latest = [&] {
    return read_catalogue(col, [](const CatalogueView& v) {
      const Latest* l = v.latest.find("E0001", 1, "単語");
      return l ? l->result : std::string("none");
    });
  };
  EXPECT_EQ(latest(), "思い出した");
  struct Step {
    const char* reg_no;
    std::string uid;
    json expected;
  };
  const json nothing = {{"ok", false}, {"message", "取り消せる記録がありません"}};
  // The steps share one database and must run in this order. The first removes given, so the
  // second finds nothing; the third names newer under the wrong card and leaves it in place; that
  // is why the unnamed fourth step can still take it back.
  const Step steps[] = {
      {"E0001", given, {{"ok", true}, {"message", "「覚えていた」を取り消しました"}}},
      {"E0001", given, nothing},  // already taken back
      {"E0002", newer, nothing},  // of another card
      {"E0001", "", {{"ok", true}, {"message", "「忘れてた」を取り消しました"}}},
      {"E0001", "", nothing},  // only the other machine's answer is left
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.reg_no) + " " + s.uid);
    EXPECT_EQ(test_undo(col, s.reg_no, 1, "単語", s.uid), s.expected);
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tests WHERE uid = 'remote'"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tests"), 1);
  EXPECT_EQ(latest(), "思い出した");
}

// A clock set back gives an answer older than the newest one on record: the card's latest
// result and memory state stay those of the time order, as a fresh read gives them.
TEST_F(TestRecords, AnAnswerWithTheClockSetBackIsNotTheNewest) {
  std::string now = "2026-05-03 09:00:00";
  StudySettings settings = default_settings(dir.path());
  // The string is parsed at every reading, so assigning to now moves the clock of the collection
  // already built.
  settings.clock = [&] { return *core::parse_local(now); };
  const Collection col(dir.path() / "lexo.db", settings);
  test_answer(col, "E0001", 1, "単語", "覚えていた");
  now = "2026-05-01 09:00:00";
  // Given second but dated two days earlier. A catalogue that simply took the last answer to
  // arrive would now report 忘れてた.
  test_answer(col, "E0001", 1, "単語", "忘れてた");
  // The lambda returns the entry by value, so kept stays usable after the view is gone. The memory
  // state is asked for twice, by the load mode and by make_memory().
  const Latest kept = read_catalogue(
      col,
      [](const CatalogueView& v) {
        v.make_memory();
        return *v.latest.find("E0001", 1, "単語");
      },
      CatalogueLoad::with_memory);
  auto db = col.connect();
  // The yardstick: the same card worked out from its stored records with the same retention and
  // parameters, so the comparisons below need no hard-coded schedule.
  const auto fresh = newest_record(db, "E0001", 1, "単語", col.settings().retention, col.memory_params());
  // An assertion rather than an expectation, because the lines below dereference both memory
  // states.
  ASSERT_TRUE(fresh && fresh->memory && kept.memory);
  EXPECT_EQ(kept.result, "覚えていた");
  EXPECT_EQ(kept.done_at, "2026-05-03 09:00:00");
  EXPECT_EQ(kept.lapses.count, fresh->lapses.count);
  EXPECT_EQ(kept.memory->due_day, fresh->memory->due_day);
  EXPECT_DOUBLE_EQ(kept.memory->stability, fresh->memory->stability);
}

// Two ways of refusing: an unknown grade comes back as ok false with a message, while a branch
// that is not a whole number throws. The count at the end shows that neither path wrote a row
// first.
TEST_F(TestRecords, RefusalsStoreNothing) {
  EXPECT_EQ(test_answer(col, "E0001", 1, "単語", "覚えた"),
            json({{"ok", false}, {"message", "記憶レベルが正しくありません: 覚えた"}}));
  EXPECT_THROW(test_answer(col, "E0001", "1.5", "単語", "覚えていた"), std::invalid_argument);
  EXPECT_THROW(test_undo(col, "E0001", "x", "単語"), std::invalid_argument);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tests"), 0);
}

TEST_F(TestRecords, OverlappingAnswersGetDistinctRunningNumbers) {
  col.connect();  // the file exists before the writers race
  constexpr int threads = 8, each = 10;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([this] {
      for (int i = 0; i < each; ++i) test_answer(col, "E0001", 1, "単語", "覚えていた");
    });
  // The numbers are read after every writer has ended; otherwise the count of 80 could be taken
  // halfway.
  for (auto& th : pool) th.join();
  std::vector<int64_t> seqs;
  {
    auto db = col.connect();
    auto st = db.prepare("SELECT seq FROM tests ORDER BY seq");
    while (st.step()) seqs.push_back(st.integer(0));
  }
  ASSERT_EQ(seqs.size(), static_cast<size_t>(threads * each));
  // Sorted numbers that equal 1 to 80 one by one rule out both a number given twice and a gap.
  for (size_t i = 0; i < seqs.size(); ++i) EXPECT_EQ(seqs[i], static_cast<int64_t>(i + 1));
}

TEST_F(TestRecords, LogFiltersLimitCountsAndDays) {
  card("E0001", 1, "apple");
  for (int d = 1; d <= 20; ++d) {
    char day[16];
    std::snprintf(day, sizeof day, "2026-03-%02d", d);
    // Two answers a day, at the first and the last second, so that the day filter is tried at both
    // edges. d % 4 spreads the 単語 answers over the four grades.
    record("E0001", 1, "単語", LEVELS[d % 4], std::string(day) + " 00:00:00");
    record("E0001", 1, "例文", LEVELS[0], std::string(day) + " 23:59:59");
  }
  // A record whose card does not exist and whose grade is outside the four levels; together with
  // the 20 days of two answers it makes 41.
  record("GONE", 1, "単語", "ほかの値", "2026-03-10 12:00:00");

  json all = test_log(col, "", "", "", 0);
  EXPECT_EQ(all["total"], 41);
  EXPECT_EQ(all["rows"].size(), 41u);
  EXPECT_EQ(all["rows"][0]["done_at"], "2026-03-20 23:59:59");
  EXPECT_EQ(all["rows"][0]["word"], "apple");
  // Answers lie on 20 days, but the day list stops at 14, newest first: 03-20 back to 03-07.
  ASSERT_EQ(all["days"].size(), 14u);
  EXPECT_EQ(all["days"][0], json({{"d", "2026-03-20"}, {"c", 2}}));
  EXPECT_EQ(all["days"][13]["d"], "2026-03-07");
  std::vector<std::string> count_keys;
  for (const auto& [k, v] : all["counts"].items()) count_keys.push_back(k);
  // The order of the keys counts too: the four levels come first, and a grade outside them follows
  // at the end.
  EXPECT_EQ(count_keys,
            (std::vector<std::string>{"覚えていた", "思い出した", "初めて出会った", "忘れてた", "ほかの値"}));
  EXPECT_EQ(all["counts"]["ほかの値"], 1);
  EXPECT_EQ(all["levels"].size(), 4u);

  json day = test_log(col, "", "2026-03-10", "2026-03-10", 0);
  EXPECT_EQ(day["total"], 3);  // midnight, noon and 23:59:59
  // Newest first, the noon record stands between 23:59:59 and midnight. A record without a card is
  // still listed, with empty texts.
  const json& orphan = day["rows"][1];
  EXPECT_EQ(orphan["reg_no"], "GONE");
  EXPECT_EQ(orphan["word"], "");
  EXPECT_EQ(orphan["ja"], "");

  // The limit of 10 cuts the rows and nothing else: total and counts still cover all 21 単語
  // answers, the 20 daily ones and the orphan.
  json limited = test_log(col, "単語", "", "", 10);
  EXPECT_EQ(limited["rows"].size(), 10u);
  EXPECT_EQ(limited["total"], 21);
  int64_t sum = 0;
  for (const auto& [k, v] : limited["counts"].items()) sum += v.get<int64_t>();
  EXPECT_EQ(sum, 21);

  json none = test_log(col, "例文", "2027-01-01", "", 0);
  EXPECT_EQ(none["total"], 0);
  EXPECT_TRUE(none["days"].empty());
  // With nothing found the four levels stay in the counts at zero, while ほかの値 is absent because no
  // matching record has it.
  EXPECT_EQ(none["counts"], json({{"覚えていた", 0}, {"思い出した", 0}, {"初めて出会った", 0}, {"忘れてた", 0}}));
  EXPECT_THROW(test_log(col, "", "", "", "many"), std::invalid_argument);
}

TEST_F(TestRecords, TrueRetentionCountsReviewsNotFirstEncountersWithinThePeriod) {
  StudySettings settings = default_settings(dir.path());
  // The target retention from the settings is reported beside the measured share; 0.85 differs
  // from the shares expected below, so the two cannot be mixed up unnoticed.
  settings.retention = 0.85;
  const Collection col(dir.path() / "lexo.db", settings);
  // Goes straight to the table, since test_answer takes its time from the clock and refuses ほかの値.
  const auto add = [&](const char* reg, const char* kind, const char* grade, const char* at) {
    auto db = col.connect();
    db.prepare("INSERT INTO tests(reg_no, branch_no, kind, done_at, result) VALUES(?, 1, ?, ?, ?)")
        .bind_all(reg, kind, at, grade)
        .run();
  };
  add("E1", "単語", "覚えていた", "2026-03-01 09:00:00");  // first encounters are no reviews
  add("E1", "単語", "忘れてた", "2026-03-02 09:00:00");
  add("E1", "単語", "思い出した", "2026-03-05 00:00:00");
  add("E1", "単語", "覚えていた", "2026-03-10 23:59:59");
  add("E2", "単語", "初めて出会った", "2026-03-02 09:00:00");
  add("E2", "単語", "覚えていた", "2026-03-03 09:00:00");
  add("E2", "単語", "ほかの値", "2026-03-07 09:00:00");  // not a grade of the model
  add("E3", "単語", "ほかの値", "2026-03-01 09:00:00");
  add("E3", "単語", "覚えていた", "2026-03-02 09:00:00");  // its first known grade
  add("E1", "例文", "覚えていた", "2026-03-04 09:00:00");
  add("E1", "例文", "忘れてた", "2026-03-06 09:00:00");
  struct Case {
    const char *kind, *from, *to;
    json expected;  // kind, reviews, recalled, share
  };
  // The share is recalled divided by reviews, 3 / 4 = 0.75; with no reviews there is nothing to
  // divide by and it is null, not 0.
  const auto k = [](const char* kind, int reviews, int recalled, json share) {
    return json{{"kind", kind}, {"reviews", reviews}, {"recalled", recalled}, {"share", share}};
  };
  // Whether an answer is a review depends on the whole history, the period only chooses which are
  // counted. From 03-03 to 03-10 the 単語 reviews are E2 on 03-03 and E1 on 03-05 and 03-10,
  // although both cards were first met before that period.
  const std::vector<Case> cases = {
      {"", "", "", {k("単語", 4, 3, 0.75), k("例文", 1, 0, 0.0)}},
      {"", "2026-03-05", "2026-03-06", {k("単語", 1, 1, 1.0), k("例文", 1, 0, 0.0)}},
      {"", "2026-03-04", "2026-03-04", {k("単語", 0, 0, nullptr), k("例文", 0, 0, nullptr)}},
      {"", "2026-03-03", "2026-03-10", {k("単語", 3, 3, 1.0), k("例文", 1, 0, 0.0)}},
      {"例文", "", "", {k("例文", 1, 0, 0.0)}},
      {"単語", "", "2026-03-02", {k("単語", 1, 0, 0.0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.from + "-" + c.to);
    const json log = test_log(col, c.kind, c.from, c.to, 0);
    EXPECT_EQ(log["true_retention"], c.expected);
    EXPECT_EQ(log["review_retention"], 0.85);
  }
}

// Clearing 単語 makes its numbers start at 1 again and leaves 例文 to go on to 2. An empty kind clears
// both, here one and two answers, and is logged as ぜんぶ.
TEST_F(TestRecords, ClearingAKindRestartsItsNumbering) {
  test_answer(col, "E0001", 1, "単語", "覚えていた");
  test_answer(col, "E0001", 1, "単語", "覚えていた");
  test_answer(col, "E0001", 1, "例文", "覚えていた");
  EXPECT_EQ(clear_tests(col, "単語"), json({{"ok", true}, {"count", 2}, {"message", "テスト記録を 2 件消しました"}}));
  EXPECT_EQ(test_answer(col, "E0001", 1, "単語", "覚えていた")["seq"], 1);
  EXPECT_EQ(test_answer(col, "E0001", 1, "例文", "覚えていた")["seq"], 2);
  EXPECT_EQ(clear_tests(col, "")["count"], 3);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tests"), 0);
  std::string log = dir.log_text();
  EXPECT_NE(log.find("テスト記録を 2 件消しました（種別=単語）"), std::string::npos);
  EXPECT_NE(log.find("テスト記録を 3 件消しました（種別=ぜんぶ）"), std::string::npos);
}

}  // namespace
}  // namespace lexo::testing
