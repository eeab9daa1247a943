// The same records give the same histories whatever order they were added in: two machines
// that received them in different orders must show the same latest results, lapses, memory
// states and review counts for every card, and take back the same grades.
#include "support.h"

#include "lexo_app/store/db.h"
#include "lexo_app/store/records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lexo::testing {
namespace {

// One record as it goes into the tests table. The first three fields form the key of a history;
// rows that share them belong to the same history.
struct Row {
  std::string reg_no;
  int64_t branch_no;
  std::string kind, done_at, result;
  std::optional<std::string> uid;  // none: a record from before identities were given
};

// Everything a key's history decides, as one text per key, from every reader of the records.
std::map<std::string, std::string> histories(core::sql::Db& db, const std::vector<Row>& rows) {
  // The same records are read in three ways: all keys with memory states, all keys without them,
  // and further down one key at a time.
  const LatestResults full = latest_results(db, 0.9);
  const LatestResults bare = newest_results(db, 0);
  std::map<std::string, std::string> out;
  // Rows sharing a key compute the same entry again, which is harmless because the map keeps one
  // text per key.
  for (const Row& r : rows) {
    const std::string key = r.reg_no + "/" + std::to_string(r.branch_no) + "/" + r.kind;
    const Latest* loaded = full.find(r.reg_no, r.branch_no, r.kind);
    if (!loaded) {
      // A key whose records have all been taken back still gets an entry, so the orders are
      // compared on its absence too.
      out[key] = "none";
      continue;
    }
    const auto replay = newest_record(db, r.reg_no, r.branch_no, r.kind, 0.9);
    const Latest* newest = bare.find(r.reg_no, r.branch_no, r.kind);
    EXPECT_TRUE(replay && newest) << key;
    // The expectation above records a failure but does not end the function, so this guards the
    // dereferences below.
    if (!replay || !newest) continue;
    // Seventeen significant digits tell any two different doubles apart, so equal texts mean equal
    // memory states and not merely close ones.
    const auto text = [](const Latest& l) {
      char memory[128] = "no memory";
      if (l.memory)
        std::snprintf(memory, sizeof memory, "%.17g %.17g due %lld", l.memory->stability, l.memory->difficulty,
                      static_cast<long long>(l.memory->due_day));
      return l.result + " at " + l.done_at + ", lapses " + std::to_string(l.lapses.count) + ", " + memory;
    };
    // The one-read load, the replay of one key and the load without memory agree.
    EXPECT_EQ(text(*loaded), text(*replay)) << key;
    // The load without memory is held only to the result and the time.
    EXPECT_EQ(newest->result + newest->done_at, loaded->result + loaded->done_at) << key;
    out[key] = text(*loaded);
  }
  for (const ReviewCount& c : log_review_counts(db, LogRange{}))
    out["reviews " + c.kind] = std::to_string(c.reviews) + "/" + std::to_string(c.recalled);
  return out;
}

TEST(ReplayOrder, RecordsAddedInAnyOrderGiveTheSameHistories) {
  const std::string day = "2026-05-01 ";
  struct Case {
    const char* name;
    std::vector<Row> rows;
    std::vector<std::string> taken_back;  // uids in turn; empty for the newest one
    std::string newest;                   // of the case's first key
  };
  // The expected newest follows from the time compared as text, then the uid. In the first case
  // the times tie, so c3 beats b2 and a1. In the fourth, the missing uid sorts below "0". In the
  // last, "bad" beats every date because b sorts after the digit 2.
  const std::vector<Case> cases = {
      {"repeats within one second, told apart by their uids",
       {{"E1", 1, "単語", day + "10:00:00", "思い出した", "c3"},
        {"E1", 1, "単語", day + "10:00:00", "覚えていた", "a1"},
        {"E1", 1, "単語", day + "10:00:00", "忘れてた", "b2"}},
       {},
       "思い出した at 2026-05-01 10:00:00"},
      {"a clock set back: later answers with earlier times",
       {{"E2", 1, "単語", "2026-05-03 09:00:00", "覚えていた", "u1"},
        {"E2", 1, "単語", "2026-05-01 09:00:00", "忘れてた", "u2"},
        {"E2", 1, "単語", "2026-05-02 09:00:00", "思い出した", "u3"}},
       {},
       "覚えていた at 2026-05-03 09:00:00"},
      {"grades taken back: one by its uid, then the newest in time",
       {{"E3", 1, "例文", "2026-05-01 09:00:00", "覚えていた", "r1"},
        {"E3", 1, "例文", "2026-05-02 09:00:00", "忘れてた", "r2"},
        {"E3", 1, "例文", "2026-05-04 09:00:00", "思い出した", "r3"},
        {"E3", 1, "例文", "2026-05-03 09:00:00", "忘れてた", "r4"}},
       {"r2", ""},
       "忘れてた at 2026-05-03 09:00:00"},
      {"a record without uid sorts as an empty one",
       {{"E4", 2, "単語", day + "10:00:00", "覚えていた", "0"},
        {"E4", 2, "単語", day + "10:00:00", "忘れてた", std::nullopt},
        {"E4", 2, "単語", day + "09:00:00", "思い出した", "z"}},
       {},
       "覚えていた at 2026-05-01 10:00:00"},
      {"times of other shapes compare as text, unreadable ones too",
       {{"E5", 1, "単語", "bad", "忘れてた", "t1"},
        {"E5", 1, "単語", day + "10:00:01", "覚えていた", "t2"},
        {"E5", 1, "単語", day + "10:00:00.5", "忘れてた", "t3"},
        {"E5", 1, "単語", day + "10:00:00", "思い出した", "t4"},
        {"E5", 1, "例文", "2026-02-31 10:00:00", "忘れてた", "t5"},
        {"E5", 1, "例文", "2026-03-01 10:00:00", "覚えていた", "t6"}},
       {},
       "忘れてた at bad"},
  };
  // As given, reversed, and every other one first.
  const auto orders = [](const std::vector<Row>& rows) {
    // The third order starts empty and is filled by the loop below: the odd positions first, then
    // the even ones, so four rows go in as 1, 3, 0, 2.
    std::vector<std::vector<Row>> out{rows, std::vector<Row>(rows.rbegin(), rows.rend()), {}};
    for (size_t start : {size_t{1}, size_t{0}})
      for (size_t i = start; i < rows.size(); i += 2) out[2].push_back(rows[i]);
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::map<std::string, std::string>> seen;
    for (const auto& order : orders(c.rows)) {
      // Each order gets its own directory and database, so nothing from the order before can leak
      // in.
      ProgramDir dir;
      auto db = connect(dir.path() / "lexo.db");
      // Each row gets the same seq of 1, so seq cannot reveal the order in which the rows were
      // added.
      auto insert = db.prepare(
          "INSERT INTO tests(reg_no, branch_no, kind, done_at, result, seq, uid) VALUES(?, ?, ?, ?, ?, 1, ?)");
      for (const Row& r : order) {
        insert.bind_all(r.reg_no, r.branch_no, r.kind, r.done_at, r.result);
        // SQLite keeps bindings across a reset, so a row without uid must bind null explicitly or
        // it would take the uid of the row before.
        if (r.uid)
          insert.bind(6, *r.uid);
        else
          insert.bind_null(6);
        insert.run();
        insert.reset();
      }
      const Row& first = c.rows.front();
      // Runs once all rows are in, and in the same turn for every order. In the third case r2 goes
      // by its uid, then the empty uid takes r3 of 4 May as the newest, leaving r4 of 3 May on
      // top.
      for (const std::string& uid : c.taken_back)
        EXPECT_TRUE(remove_record(db, first.reg_no, first.branch_no, first.kind, uid)) << uid;
      seen.push_back(histories(db, c.rows));
      const std::string key = first.reg_no + "/" + std::to_string(first.branch_no) + "/" + first.kind;
      // Only the front of the text is compared, since lapses and memory follow the result and
      // time.
      EXPECT_EQ(seen.back()[key].substr(0, c.newest.size()), c.newest);
    }
    // The first order is the yardstick; its own correctness rests on the check of the newest
    // record above.
    for (size_t o = 1; o < seen.size(); ++o) EXPECT_EQ(seen[o], seen[0]) << "order " << o;
  }
}

TEST(ReplayOrder, EveryAddedRecordHasAFreshIdentity) {
  ProgramDir dir;
  auto db = connect(dir.path() / "lexo.db");
  std::set<std::string> uids;
  for (int i = 0; i < 50; ++i) {
    // Every call passes the same key, result and time, so only seq and uid can tell the fifty
    // records apart.
    const AddedRecord added = add_record(db, "E1", 1, "単語", "覚えていた", "2026-05-01 10:00:00");
    EXPECT_EQ(added.seq, i + 1);
    EXPECT_EQ(added.uid.size(), 32u);
    EXPECT_EQ(added.uid.find_first_not_of("0123456789abcdef"), std::string::npos) << added.uid;
    uids.insert(added.uid);
  }
  EXPECT_EQ(uids.size(), 50u);
  // Counts what reached the table, so a uid that was returned but stored differently would show up
  // here.
  auto stored = db.prepare("SELECT COUNT(DISTINCT uid) FROM tests WHERE length(uid) = 32");
  stored.step();
  EXPECT_EQ(stored.integer(0), 50);
}

}  // namespace
}  // namespace lexo::testing
