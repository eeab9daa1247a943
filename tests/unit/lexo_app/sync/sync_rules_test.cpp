// The merge rules one at a time, between two machines whose files reach each other whole.
#include "support.h"
#include "sync/sync_machines.h"

#include "lexo_app/study/editing.h"
#include "lexo_app/study/quiz_records.h"
#include "lexo_app/study/words.h"

#include <gtest/gtest.h>

namespace lexo {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using testing::ProgramDir;
using testing::SyncMachine;

constexpr std::time_t MARCH_1 = 1772330400;

class SyncRules : public ::testing::Test {
 protected:
  // Both machines' rounds with every file delivered, twice, so that each has seen the other's last.
  void exchange() {
    for (int i = 0; i < 2; ++i) {
      a.sync();
      b.sync();
      a.send_to(b);
      b.send_to(a);
    }
    a.sync();
    b.sync();
  }

  int64_t card_id(SyncMachine& m, const std::string& reg_no) {
    auto db = m.collection->connect();
    auto st = db.prepare("SELECT id FROM words WHERE reg_no = ? AND branch_no = 1");
    st.bind_all(reg_no);
    return st.step() ? st.integer(0) : 0;
  }

  std::vector<std::string> rows(SyncMachine& m, const std::string& sql) {
    auto db = m.collection->connect();
    std::vector<std::string> out;
    for (auto st = db.prepare(sql); st.step();) {
      std::string row;
      for (int i = 0; i < st.columns(); ++i) row += (i ? "|" : "") + st.text(i);
      out.push_back(row);
    }
    return out;
  }

  void add_card(SyncMachine& m, const std::string& reg_no, const std::string& word) {
    ASSERT_EQ(
        save_word(*m.collection, json{{"reg_no", reg_no}, {"branch_no", 1}, {"word", word}, {"ja", "意味"}})["ok"],
        true);
  }

  ProgramDir dir;
  SyncMachine a{dir.path(), 0, MARCH_1};
  SyncMachine b{dir.path(), 1, MARCH_1 + 60};
};

TEST_F(SyncRules, CardsAddedApartUnderOneNumberBothStayAndTheLaterMovesToTheNextBranchWithItsAnswers) {
  add_card(a, "E0001", "apple");
  exchange();
  // Apart: both take E0100; b's clock is later.
  add_card(a, "E0100", "river");
  add_card(b, "E0100", "lake");
  test_answer(*b.collection, "E0100", 1, "単語", "覚えていた");
  test_answer(*a.collection, "E0100", 1, "単語", "忘れてた");
  exchange();
  const auto cards = "SELECT reg_no, branch_no, word FROM words ORDER BY reg_no, branch_no";
  const auto answers = "SELECT reg_no, branch_no, result FROM tests ORDER BY reg_no, branch_no";
  EXPECT_EQ(rows(a, cards), (std::vector<std::string>{"E0001|1|apple", "E0100|1|river", "E0100|2|lake"}));
  EXPECT_EQ(rows(a, answers), (std::vector<std::string>{"E0100|1|忘れてた", "E0100|2|覚えていた"}));
  EXPECT_EQ(rows(b, cards), rows(a, cards));
  EXPECT_EQ(rows(b, answers), rows(a, answers));
}

TEST_F(SyncRules, RemovalLosesToALaterEditAndWinsOverAnEarlierOne) {
  add_card(a, "E0001", "apple");
  add_card(a, "E0002", "book");
  exchange();
  // E0001: removed on a, corrected later on b. E0002: corrected on b, removed later on a.
  // Each machine's own round follows its changes, as the window's does within half a minute.
  delete_words(*a.collection, json::array({card_id(a, "E0001")}));
  a.sync();
  b.clock += 3600;
  save_word(
      *b.collection,
      json{{"id", card_id(b, "E0001")}, {"reg_no", "E0001"}, {"branch_no", 1}, {"word", "apple"}, {"ja", "りんご"}});
  save_word(*b.collection,
            json{{"id", card_id(b, "E0002")}, {"reg_no", "E0002"}, {"branch_no", 1}, {"word", "book"}, {"ja", "本"}});
  b.sync();
  a.clock += 7200;
  delete_words(*a.collection, json::array({card_id(a, "E0002")}));
  a.sync();
  exchange();
  for (SyncMachine* m : {&a, &b})
    EXPECT_EQ(rows(*m, "SELECT reg_no, ja FROM words"), (std::vector<std::string>{"E0001|りんご"}));
}

TEST_F(SyncRules, EachColumnKeepsItsLatestValue) {
  add_card(a, "E0001", "apple");
  exchange();
  // While apart a corrects the meaning and b checks the card: both changes stay.
  a.clock += 60;
  save_word(
      *a.collection,
      json{{"id", card_id(a, "E0001")}, {"reg_no", "E0001"}, {"branch_no", 1}, {"word", "apple"}, {"ja", "りんご"}});
  b.clock += 120;
  toggle_check(*b.collection, card_id(b, "E0001"), true);
  exchange();
  for (SyncMachine* m : {&a, &b})
    EXPECT_EQ(rows(*m, "SELECT ja, checked, check_count FROM words"), (std::vector<std::string>{"りんご|1|1"}));
}

TEST_F(SyncRules, AnUndoTakesBackOnlyItsOwnAnswer) {
  add_card(a, "E0001", "apple");
  exchange();
  test_answer(*a.collection, "E0001", 1, "単語", "覚えていた");
  b.clock += 30;
  test_answer(*b.collection, "E0001", 1, "単語", "忘れてた");
  exchange();
  // b's newest answer here is its own: taking it back leaves a's.
  b.clock += 30;
  test_answer(*b.collection, "E0001", 1, "単語", "思い出した");
  test_undo(*b.collection, "E0001", 1, "単語");
  exchange();
  for (SyncMachine* m : {&a, &b})
    EXPECT_EQ(rows(*m, "SELECT result FROM tests ORDER BY done_at"),
              (std::vector<std::string>{"覚えていた", "忘れてた"}));
}

TEST_F(SyncRules, AClockHoursBehindStillLetsTheLaterEditWin) {
  add_card(a, "E0001", "apple");
  exchange();
  // b's wall clock is five hours behind; it corrects the card after it saw a's correction.
  b.clock = a.clock - 5 * 3600;
  save_word(
      *a.collection,
      json{{"id", card_id(a, "E0001")}, {"reg_no", "E0001"}, {"branch_no", 1}, {"word", "apple"}, {"ja", "最初"}});
  exchange();
  save_word(
      *b.collection,
      json{{"id", card_id(b, "E0001")}, {"reg_no", "E0001"}, {"branch_no", 1}, {"word", "apple"}, {"ja", "あと"}});
  exchange();
  for (SyncMachine* m : {&a, &b}) EXPECT_EQ(rows(*m, "SELECT ja FROM words"), (std::vector<std::string>{"あと"}));
}

TEST_F(SyncRules, ANewMachineJoiningGetsEverythingFromTheSnapshots) {
  for (int i = 1; i <= 30; ++i) add_card(a, "E" + std::to_string(1000 + i), "w" + std::to_string(i));
  test_answer(*a.collection, "E1001", 1, "単語", "覚えていた");
  exchange();
  // A day later both write snapshots; journals every machine's snapshot covers are pruned.
  a.clock += 86400;
  b.clock += 86400;
  add_card(b, "E2000", "late");
  exchange();
  const auto journals = [&](SyncMachine& m) {
    int n = 0;
    for (const auto& f : machine_files(m.folder / SYNC_SUBFOLDER, m.id())) n += !f.snapshot;
    return n;
  };
  EXPECT_EQ(journals(a), 0);
  SyncMachine c{dir.path(), 2, MARCH_1 + 2 * 86400};
  a.send_to(c);
  b.send_to(c);
  c.sync();
  const auto all = "SELECT reg_no, word FROM words ORDER BY reg_no";
  EXPECT_EQ(rows(c, all), rows(a, all));
  EXPECT_EQ(rows(c, all).size(), 31u);
  EXPECT_EQ(rows(c, "SELECT reg_no, result FROM tests"), (std::vector<std::string>{"E1001|覚えていた"}));
}

TEST_F(SyncRules, ARoundWithNothingToDoCommitsNothing) {
  add_card(a, "E0001", "apple");
  exchange();
  // The window's catalogue loads again after any commit; a round runs every half minute.
  auto watcher = a.collection->connect();
  const auto version = [&] {
    auto st = watcher.prepare("PRAGMA data_version");
    st.step();
    return st.integer(0);
  };
  const int64_t before = version();
  a.sync();
  a.sync();
  EXPECT_EQ(version(), before);
  EXPECT_EQ(sync_status(*a.collection)["last_sync"], a.collection->now_text());
  add_card(a, "E0002", "book");
  a.sync();
  EXPECT_NE(version(), before);
}

TEST_F(SyncRules, AMachineJoiningTakesTheCollectionAsItIsAndAddsOnlyItsOwnCards) {
  add_card(a, "E0001", "apple");
  add_card(a, "E0002", "book");
  a.sync();
  delete_words(*a.collection, json::array({card_id(a, "E0002")}));
  a.sync();
  // A new program folder with cards of its own before it joins: two the others have (one of
  // them since removed) and one they do not.
  SyncMachine c{dir.path(), 2, MARCH_1 + 7200};
  add_card(c, "E0001", "apple (mine)");
  add_card(c, "E0002", "book");
  add_card(c, "E0003", "cat");
  a.send_to(c);
  c.sync();
  const auto all = "SELECT reg_no, word FROM words ORDER BY reg_no";
  EXPECT_EQ(rows(c, all), (std::vector<std::string>{"E0001|apple", "E0003|cat"}));
  c.send_to(a);
  a.sync();
  EXPECT_EQ(rows(a, all), rows(c, all));
}

}  // namespace
}  // namespace lexo
