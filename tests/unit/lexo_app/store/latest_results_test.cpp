// The latest results' table against a plain map: adds, replacements and removals in random
// order over enough keys that probe runs form, wrap and are shifted back on removal.
#include "support.h"

#include "lexo_app/store/db.h"
#include "lexo_app/store/records.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace lexo::testing {
namespace {

TEST(LatestResults, FindsExactlyWhatAPlainMapHoldsThroughAddsAndRemovals) {
  std::mt19937 rnd(7);
  using Key = std::tuple<std::string, int64_t, std::string>;
  std::map<Key, std::string> expected;
  LatestResults table;
  // Keys that differ only in the branch or the kind, or by a prefix, must stay apart.
  const auto key_of = [](int n) { return Key{"E" + std::to_string(n / 4), n % 2, n % 4 < 2 ? "単語" : "例文"}; };
  for (int step = 0; step < 40000; ++step) {
    const int n = std::uniform_int_distribution<int>(0, 3000)(rnd);
    const auto& [reg_no, branch_no, kind] = key_of(n);
    switch (std::uniform_int_distribution<int>(0, 3)(rnd)) {
      case 0:
      case 1: {
        const std::string result = "r" + std::to_string(step);
        table.set(reg_no, branch_no, kind, Latest{result, "", std::nullopt, false});
        expected[key_of(n)] = result;
        break;
      }
      case 2:
        table.erase(reg_no, branch_no, kind);
        expected.erase(key_of(n));
        break;
      default:
        if (Latest* added = table.add(reg_no, branch_no, kind)) {
          ASSERT_FALSE(expected.count(key_of(n))) << reg_no;
          added->result = "a" + std::to_string(step);
          expected[key_of(n)] = added->result;
        } else {
          ASSERT_TRUE(expected.count(key_of(n))) << reg_no;
        }
    }
    if (step % 1000 == 999) {
      ASSERT_EQ(table.size(), expected.size());
      for (int m = 0; m <= 3000; ++m) {
        const auto& [r, b, k] = key_of(m);
        const Latest* found = table.find(r, b, k);
        const auto it = expected.find(key_of(m));
        ASSERT_EQ(found != nullptr, it != expected.end()) << r << " " << b << " " << k;
        if (found) {
          ASSERT_EQ(found->result, it->second);
        }
      }
    }
  }
}

// The load without memory states keeps, per key, what the full pass over every record keeps,
// also where a key's records lie in many batches of the read.
TEST(LatestResults, TheNewestRecordOfEachKeyAsTheFullPassFindsIt) {
  ProgramDir dir;
  auto db = connect(dir.path() / "lexo.db");
  std::mt19937 rnd(11);
  auto insert = db.prepare("INSERT INTO tests(reg_no, branch_no, kind, done_at, result, seq) VALUES(?, ?, ?, ?, ?, 1)");
  for (int i = 0; i < 700; ++i) {
    const int k = std::uniform_int_distribution<int>(0, 24)(rnd);
    insert
        .bind_all("E" + std::to_string(k % 9), k % 2 + 1, k % 3 ? "単語" : "例文",
                  "2026-01-" + std::to_string(10 + i % 20) + " 10:00:00", "r" + std::to_string(i))
        .run();
    insert.reset();
  }
  const LatestResults full = latest_results(db, 0.9);
  const LatestResults newest = newest_results(db, 4);
  ASSERT_EQ(newest.size(), full.size());
  for (int k = 0; k < 25; ++k) {
    const std::string reg_no = "E" + std::to_string(k % 9), kind = k % 3 ? "単語" : "例文";
    const Latest* a = newest.find(reg_no, k % 2 + 1, kind);
    const Latest* b = full.find(reg_no, k % 2 + 1, kind);
    ASSERT_EQ(a != nullptr, b != nullptr) << k;
    if (a) {
      EXPECT_EQ(a->result, b->result) << k;
      EXPECT_EQ(a->done_at, b->done_at) << k;
      EXPECT_FALSE(a->memory_made);
    }
  }
}

// The load reads the records once for every key at a time; each key's entry must be what a
// replay of that key's records alone gives, through grades taken back, repeats on one day, a
// clock set back, unknown grades and unreadable times, whether the ids lie close together or
// far apart.
TEST(LatestResults, EachKeyAsItsOwnReplayGivesIt) {
  const std::vector<std::string> grades = {"覚えていた", "思い出した", "初めて出会った", "忘れてた", "まあまあ"};
  const std::vector<std::string> times = {"09:00:00", "21:30:00", "08:15:00", "bad"};
  const MemoryParams w = DEFAULT_MEMORY_PARAMS;
  for (const int64_t id_step : {int64_t{1}, int64_t{1000003}}) {
    SCOPED_TRACE(id_step);
    ProgramDir dir;
    auto db = connect(dir.path() / "lexo.db");
    std::mt19937 rnd(5);
    const auto key_of = [](int k) {
      return std::tuple<std::string, int64_t, std::string>{"E" + std::to_string(k % 5), 1 + k / 5 % 3,
                                                           k % 2 ? "単語" : "例文"};
    };
    core::sql::Transaction tx(db);
    auto insert = db.prepare(
        "INSERT INTO tests(id, reg_no, branch_no, kind, done_at, result, seq) VALUES(?, ?, ?, ?, ?, ?, 1)");
    // A grade taken back, as the program takes it back.
    auto take_back = db.prepare(
        "DELETE FROM tests WHERE id = (SELECT id FROM tests WHERE reg_no = ? AND branch_no = ? AND kind = ? "
        "ORDER BY done_at DESC, seq DESC, COALESCE(uid, '') DESC, id DESC LIMIT 1)");
    for (int i = 0; i < 900; ++i) {
      const auto [reg_no, branch_no, kind] = key_of(std::uniform_int_distribution<int>(0, 29)(rnd));
      // Mostly forward a day every 40 records, now and then two days back.
      const int day = 3 + i / 40 - (i % 13 == 0 ? 2 : 0);
      const std::string time = times[std::uniform_int_distribution<size_t>(0, times.size() - 1)(rnd)];
      const std::string done_at = time == "bad" ? time
                                                : "2026-04-" + std::string(day < 10 ? "0" : "") + std::to_string(day) +
                                                      " " + time;
      insert.bind_all(1 + i * id_step, reg_no, branch_no, kind, done_at, grades[(i * 7 + i / 3) % grades.size()]).run();
      insert.reset();
      if (i % 37 == 0) {
        take_back.bind_all(reg_no, branch_no, kind).run();
        take_back.reset();
      }
    }
    tx.commit();
    const LatestResults full = latest_results(db, 0.85, w);
    const LatestResults newest = newest_results(db, 0);
    size_t keys = 0;
    for (int k = 0; k < 30; ++k) {
      const auto [reg_no, branch_no, kind] = key_of(k);
      SCOPED_TRACE(reg_no + " " + std::to_string(branch_no) + " " + kind);
      const auto replay = newest_record(db, reg_no, branch_no, kind, 0.85, w);
      const Latest* loaded = full.find(reg_no, branch_no, kind);
      const Latest* bare = newest.find(reg_no, branch_no, kind);
      ASSERT_EQ(loaded != nullptr, replay.has_value());
      ASSERT_EQ(bare != nullptr, replay.has_value());
      if (!replay) continue;
      ++keys;
      for (const Latest* l : {loaded, bare}) {
        EXPECT_EQ(l->result, replay->result);
        EXPECT_EQ(l->done_at, replay->done_at);
        EXPECT_EQ(l->lapses.count, replay->lapses.count);
        EXPECT_EQ(l->lapses.succeeded, replay->lapses.succeeded);
      }
      EXPECT_FALSE(bare->memory_made);
      ASSERT_TRUE(loaded->memory_made);
      ASSERT_EQ(loaded->memory.has_value(), replay->memory.has_value());
      if (replay->memory) {
        EXPECT_DOUBLE_EQ(loaded->memory->stability, replay->memory->stability);
        EXPECT_DOUBLE_EQ(loaded->memory->difficulty, replay->memory->difficulty);
        EXPECT_EQ(loaded->memory->due_day, replay->memory->due_day);
        EXPECT_EQ(loaded->memory->last.seconds(), replay->memory->last.seconds());
      }
    }
    EXPECT_GT(keys, 25u);
    EXPECT_EQ(full.size(), keys);
    EXPECT_EQ(newest.size(), keys);
  }
}

}  // namespace
}  // namespace lexo::testing
