// The merge rules one at a time, between two machines whose files reach each other whole.
#include "support.h"
#include "sync/sync_machines.h"

#include "lexo_app/study/editing.h"
#include "lexo_app/study/quiz_records.h"
#include "lexo_app/study/words.h"

#include <gtest/gtest.h>

#include <fstream>

namespace lexo {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using testing::add_card;
using testing::ProgramDir;
using testing::rows;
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

namespace lexo {
namespace {

// The same rules, where machines and rounds meet what happens to real programs: a round that
// dies once its file is named, a database restored from a backup, a new machine before any file.
class SyncRounds : public SyncRules {
 protected:
  std::vector<std::string> own_files(SyncMachine& m) {
    std::vector<std::string> out;
    for (const auto& f : machine_files(m.folder / SYNC_SUBFOLDER, m.id())) out.push_back(f.name);
    return out;
  }
};

TEST_F(SyncRounds, ARoundRunAgainAfterDyingOnceItsFileWasNamedDoublesNothing) {
  add_card(a, "E0001", "apple");
  exchange();
  add_card(a, "E0002", "book");
  test_answer(*a.collection, "E0001", 1, "単語", "覚えていた");
  // The round names its journal, then dies before its commit: the database is as before.
  const fs::path before = a.home / "before.db";
  copy_database(a.home / "lexo.db", before);
  a.sync();
  const auto named = own_files(a);
  const fs::path journal = a.folder / SYNC_SUBFOLDER / a.id() / named.back();
  std::ifstream in(journal, std::ios::binary);
  const std::string first((std::istreambuf_iterator<char>(in)), {});
  a.reopen(before);
  a.sync();
  // The name keeps its contents; the round wrote the next one.
  std::ifstream again(journal, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), first);
  EXPECT_EQ(own_files(a).size(), named.size() + 1);
  exchange();
  for (SyncMachine* m : {&a, &b}) {
    EXPECT_EQ(rows(*m, "SELECT reg_no, word FROM words ORDER BY reg_no"),
              (std::vector<std::string>{"E0001|apple", "E0002|book"}));
    EXPECT_EQ(rows(*m, "SELECT reg_no, result FROM tests"), (std::vector<std::string>{"E0001|覚えていた"}));
  }
}

TEST_F(SyncRounds, ACollectionRestoredFromABackupGoesOnAfterItsLastFile) {
  add_card(a, "E0001", "apple");
  exchange();
  const fs::path backup = a.home / "backup.db";
  copy_database(a.home / "lexo.db", backup);
  for (const char* reg_no : {"E0002", "E0003"}) {
    add_card(a, reg_no, reg_no);
    exchange();
  }
  a.reopen(backup);
  // What came after the backup comes back from b; the restored machine's new card reaches b.
  add_card(a, "E0004", "after");
  exchange();
  for (SyncMachine* m : {&a, &b})
    EXPECT_EQ(rows(*m, "SELECT reg_no FROM words ORDER BY reg_no"),
              (std::vector<std::string>{"E0001", "E0002", "E0003", "E0004"}));
}

TEST_F(SyncRounds, ANewMachineWaitsForTheOthersFilesBeforeItWritesAny) {
  SyncMachine c{dir.path(), 2, MARCH_1 + 600};
  add_card(c, "E0001", "sample");
  const json waiting = c.sync();
  EXPECT_EQ(waiting["waiting_first"], true) << waiting.dump();
  EXPECT_EQ(waiting["written"], 0);
  EXPECT_EQ(sync_status(*c.collection)["waiting_first"], true);
  EXPECT_EQ(own_files(c).size(), 0u);
  // The others' files arrive: it joins, its own card the oldest of all changes.
  add_card(a, "E0001", "apple");
  a.sync();
  a.send_to(c);
  EXPECT_FALSE(c.sync().contains("waiting_first"));
  EXPECT_EQ(rows(c, "SELECT word FROM words"), (std::vector<std::string>{"apple"}));
  EXPECT_EQ(sync_status(*c.collection)["waiting_first"], false);
}

TEST_F(SyncRounds, ChecksMadeOnTwoMachinesApartBothCount) {
  add_card(a, "E0001", "apple");
  toggle_check(*a.collection, card_id(a, "E0001"), true);
  exchange();
  toggle_check(*a.collection, card_id(a, "E0001"), false);
  toggle_check(*a.collection, card_id(a, "E0001"), true);
  b.clock += 60;
  toggle_check(*b.collection, card_id(b, "E0001"), false);
  toggle_check(*b.collection, card_id(b, "E0001"), true);
  exchange();
  for (SyncMachine* m : {&a, &b})
    EXPECT_EQ(rows(*m, "SELECT checked, check_count FROM words"), (std::vector<std::string>{"1|3"}));
}

TEST_F(SyncRounds, AMovedCardStaysPutAsCardsAreAddedAndMovesBackWithItsAnswers) {
  add_card(a, "E0001", "apple");
  exchange();
  add_card(a, "E0510", "river");
  add_card(b, "E0510", "lake");
  test_answer(*b.collection, "E0510", 1, "単語", "覚えていた");
  exchange();
  const auto lake =
      "SELECT w.reg_no, w.branch_no, t.result FROM words w JOIN tests t ON t.reg_no = w.reg_no AND "
      "t.branch_no = w.branch_no WHERE w.word = 'lake'";
  EXPECT_EQ(rows(a, lake), (std::vector<std::string>{"E0510|2|覚えていた"}));
  // A card added at the next number, and another branch, leave it where it is.
  add_card(a, "E0511", "sea");
  ASSERT_EQ(save_word(*b.collection, json{{"reg_no", "E0510"}, {"branch_no", 3}, {"word", "pond"}})["ok"], true);
  exchange();
  EXPECT_EQ(rows(a, lake), (std::vector<std::string>{"E0510|2|覚えていた"}));
  // The card that held its number goes: it moves back, its answer with it.
  delete_words(*a.collection, json::array({card_id(a, "E0510")}));
  exchange();
  for (SyncMachine* m : {&a, &b}) EXPECT_EQ(rows(*m, lake), (std::vector<std::string>{"E0510|1|覚えていた"}));
}

TEST_F(SyncRounds, AnAnswerToACardRemovedElsewhereNeverShowsUnderALaterCard) {
  add_card(a, "E0001", "apple");
  exchange();
  delete_words(*a.collection, json::array({card_id(a, "E0001")}));
  b.clock += 60;
  test_answer(*b.collection, "E0001", 1, "単語", "忘れてた");
  exchange();
  add_card(a, "E0001", "another");
  exchange();
  for (SyncMachine* m : {&a, &b}) {
    EXPECT_EQ(rows(*m, "SELECT word FROM words"), (std::vector<std::string>{"another"}));
    EXPECT_EQ(rows(*m, "SELECT COUNT(*) FROM tests"), (std::vector<std::string>{"0"}));
  }
}

}  // namespace
}  // namespace lexo
