// Files planted in the sync folder by whoever can write it: values the program's own screens
// would refuse, clocks far in the future, snapshots that speak for other machines, answers for
// cards nobody holds, and files that would take most of the collection away. Each is refused
// or held with a reason, and nothing of the learner's is lost.
#include "support.h"
#include "sync/sync_machines.h"

#include "lexo_app/study/editing.h"
#include "lexo_app/study/quiz_records.h"
#include "lexo_app/study/words.h"
#include "lexo_app/sync/hlc.h"
#include "lexo_app/sync/journal_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace lexo {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using plain = nlohmann::json;
using testing::add_card;
using testing::ProgramDir;
using testing::rows;
using testing::SyncMachine;

constexpr std::time_t MARCH_1 = 1772330400;
// A machine that exists only through the files planted under its id.
constexpr const char* X = "0123456789abcdef0123456789abcdef";

// Builds a clock as text: the milliseconds as 13 hex digits, six more digits left at zero, a dash
// and the machine id. The zero padding keeps the width fixed, so comparing two such texts also
// compares their times.
std::string clock_at(int64_t ms, const std::string& machine = X) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%013llx%06llx-", static_cast<unsigned long long>(ms), 0ull);
  return buf + machine;
}

// One minute before the start time given to the machines, so planted values are in the past unless
// a case says otherwise.
const std::string CLOCK = clock_at(int64_t{MARCH_1} * 1000 - 60000);

// Builds a valid card change. An override replaces the whole pair of value and clock for its
// field, so a case can spoil one field and leave the others valid. The word is "w" plus the uid:
// "good" becomes "wgood".
plain card(const std::string& uid, const std::string& reg_no, plain overrides = plain::object()) {
  plain f{
      {"reg_no", {reg_no, CLOCK}}, {"branch_no", {1, CLOCK}}, {"word", {"w" + uid, CLOCK}}, {"ja", {"意味", CLOCK}}};
  for (const auto& [k, v] : overrides.items()) f[k] = v;
  return plain{{"t", "card"}, {"id", uid}, {"f", f}};
}

// Builds a valid answer. Its fields are bare values without clocks, unlike a card's. The card is
// named by uid next to the fields, and the reg_no inside them need not agree with it.
plain answer(const std::string& uid, const std::string& card_uid, plain overrides = plain::object()) {
  plain f{{"reg_no", "E0900"},      {"branch_no", 1}, {"kind", "単語"}, {"done_at", "2026-03-01 09:00:00"},
          {"result", "覚えていた"}, {"seq", 1},       {"mode", ""}};
  for (const auto& [k, v] : overrides.items()) f[k] = v;
  return plain{{"t", "rec"}, {"id", uid}, {"card", card_uid}, {"f", f}};
}

class SyncHostileChanges : public ::testing::Test {
 protected:
  // A file of machine X in a's copy of the folder.
  void plant(int64_t seq, const std::vector<plain>& changes, bool snapshot = false, plain covers = plain()) {
    const fs::path folder = a.folder / SYNC_SUBFOLDER / X;
    fs::create_directories(folder);
    // The header and the closing line are proper, as JournalWriter makes them, so a planted file
    // gets past the reading and is judged by its changes.
    plain header{{"mirulen_sync", 1},
                 {"app_version", "1.0"},
                 {"machine", X},
                 {"name", "x"},
                 {"kind", snapshot ? "snapshot" : "journal"},
                 {"seq", seq}};
    // Without covers the key is left out altogether, not written as null.
    if (!covers.is_null()) header["covers"] = covers;
    JournalWriter w(folder, journal_file_name(snapshot, seq), header);
    for (const auto& c : changes) w.add(c);
    w.finish();
  }


  // For queries that give exactly one row, such as COUNT(*); the result of step() is not looked
  // at.
  int64_t count(SyncMachine& m, const std::string& sql) {
    auto db = m.collection->connect();
    auto st = db.prepare(sql);
    st.step();
    return st.integer(0);
  }


  // Declared before the machine because the machine's folders lie inside it.
  ProgramDir dir;
  SyncMachine a{dir.path(), 0, MARCH_1};
};

TEST_F(SyncHostileChanges, EachValueTheProgramWouldRefuseCostsOnlyItsOwnChange) {
  const std::string far = clock_at(0xfffffffffffffll);
  // Each case is a change with an id of its own and a part of the reason it must be refused with.
  // Only one thing is wrong in each, so the reason shows which rule caught it.
  const struct {
    const char* what;
    plain change;
    const char* reason;
  } cases[] = {
      {"a registration number of 100,000 letters", card("c1", std::string(100000, 'E')),
       "登録NO が 32 文字を超えています"},
      {"a branch number of 2^63-1", card("c2", "E0902", {{"branch_no", {INT64_MAX, CLOCK}}}),
       "枝番 が正しくありません"},
      {"a branch number of -2^63", card("c3", "E0903", {{"branch_no", {INT64_MIN, CLOCK}}}), "枝番 が正しくありません"},
      {"an empty English word", card("c4", "E0904", {{"word", {" ", CLOCK}}}), "英単語 がありません"},
      {"a level that is not one", card("c5", "E0905", {{"level", {"<b>", CLOCK}}}), "レベル は"},
      {"a value that is an object", card("c6", "E0906", {{"ja", {{{"x", 1}}, CLOCK}}}), "値の形がちがいます"},
      {"a control character", card("c7", "E0907", {{"note", {std::string("a\x01", 2), CLOCK}}}), "制御文字"},
      {"a clock a year ahead", card("c8", "E0908", {{"ja", {"先", far}}}), "1 日以上先"},
      {"a clock that is not one", card("c9", "E0909", {{"ja", {"先", "zzz"}}}), "時刻の形がちがいます"},
      {"a key nobody writes", plain{{"t", "card"}, {"id", "c10"}, {"x", 1}}, "知らない項目があります"},
      {"a test kind of markup", answer("r1", "good", {{"kind", "<b>"}}), "テストの種類が正しくありません: <b>"},
      {"a grade that is not one", answer("r2", "good", {{"result", "nonsense"}}), "記憶レベルが正しくありません"},
      {"a time that is not a date", answer("r3", "good", {{"done_at", "not a date"}}), "日時が正しくありません"},
      {"an answer mode nobody offers", answer("r4", "good", {{"mode", "guess"}}), "答え方が正しくありません"},
      {"an answer of no card", plain{{"t", "rec"}, {"id", "r5"}, {"f", answer("r5", "good")["f"]}}, "どの単語の記録か"},
      {"a change of no known kind", plain{{"t", "drop_table"}, {"id", "z"}}, "知らない変更です"},
  };
  // The good card comes first, since the answers refer to it, and a valid answer comes after all
  // the bad changes. Both must be stored, which shows that reading goes on past every refusal in
  // between.
  std::vector<plain> changes{card("good", "E0900")};
  for (const auto& c : cases) changes.push_back(c.change);
  changes.push_back(answer("fine", "good"));
  plant(1, changes);
  const json r = a.sync();
  // Counts files, not changes: the file is applied although most of its changes are refused.
  EXPECT_EQ(r["applied"], 1) << r.dump();

  EXPECT_EQ(rows(a, "SELECT reg_no, word FROM words"), (std::vector<std::string>{"E0900|wgood"}));
  EXPECT_EQ(rows(a, "SELECT uid, reg_no, result FROM tests"), (std::vector<std::string>{"fine|E0900|覚えていた"}));
  const json status = sync_status(*a.collection);
  // The reasons are joined into one text because their order does not matter here.
  std::string reasons;
  for (const auto& r : status["refused"]) reasons += r["reason"].get<std::string>() + "\n";
  for (const auto& c : cases) EXPECT_NE(reasons.find(c.reason), std::string::npos) << c.what << "\n" << reasons;
  // The clock a year ahead did not move this machine's own.
  add_card(a, "E0001", "apple");
  a.sync();
  auto db = a.collection->connect();
  const std::string own = get_pref(db, "sync_clock");
  ASSERT_TRUE(Hlc::valid(own)) << own;
  // At most one day after the start time. Had the far clock been taken over, the clock of the card
  // just added would have to lie beyond it.
  EXPECT_LE(Hlc::millis(own), (int64_t{MARCH_1} + 86400) * 1000);
}

TEST_F(SyncHostileChanges, ASnapshotSpeaksOnlyForItsOwnJournals) {
  SyncMachine b{dir.path(), 1, MARCH_1 + 60};
  a.sync();
  a.send_to(b);
  add_card(b, "E0001", "apple");
  b.sync();
  b.send_to(a);
  // X claims to hold b's journals up to a million: b's changes must still arrive, and no row
  // per claimed number is written.
  plant(1, {card("xc", "E0500")}, true, plain{{b.id(), 1000000}, {X, 1}});
  a.sync();
  EXPECT_EQ(rows(a, "SELECT reg_no, word FROM words ORDER BY reg_no"),
            (std::vector<std::string>{"E0001|apple", "E0500|wxc"}));
  // Number two of b's changes also falls under the claimed million, so it would be lost if the
  // claim had been noted for later rounds.
  add_card(b, "E0002", "book");
  b.sync();
  b.send_to(a);
  a.sync();
  // The two cards of b and the one from X's snapshot.
  EXPECT_EQ(count(a, "SELECT COUNT(*) FROM words"), 3);
  // One row for each claimed number would make a million; a handful is what the real files need.
  EXPECT_LT(count(a, "SELECT COUNT(*) FROM sync_files"), 10);
  // What a snapshot says about other machines is not kept, only what X says about itself.
  EXPECT_EQ(count(a, "SELECT COUNT(*) FROM sync_covered WHERE machine <> '" + std::string(X) + "'"), 0);
}

TEST_F(SyncHostileChanges, AnAnswerForACardNotHeldWaitsForItAndNeverShowsUnderAnother) {
  // The same registration number as in the stray answer but a card with another uid, which is the
  // mix-up to be ruled out.
  add_card(a, "E0900", "mine");
  a.sync();
  // An answer given under E0900, but for a card this machine does not hold.
  plant(1, {answer("stray", "elsewhere")});
  a.sync();
  // The answer is neither shown under "mine" nor lost: it has to turn up once its card is there.
  EXPECT_EQ(count(a, "SELECT COUNT(*) FROM tests"), 0);
  // Its card arrives later under another number: the answer shows there.
  plant(2, {card("elsewhere", "E0901")});
  a.sync();
  // The number shown is the card's, E0901, and not the E0900 written in the answer.
  EXPECT_EQ(rows(a, "SELECT uid, reg_no FROM tests"), (std::vector<std::string>{"stray|E0901"}));
}

TEST_F(SyncHostileChanges, AFileThatWouldTakeAwayMostCardsIsHeldUntilTheLearnerDecides) {
  SyncMachine b{dir.path(), 1, MARCH_1 + 60};
  for (int i = 1; i <= 30; ++i) add_card(a, "E" + std::to_string(1000 + i), "w" + std::to_string(i));
  // E1001 is among the 25 cards removed below, so this answer shows whether records come back
  // along with their cards.
  test_answer(*a.collection, "E1001", 1, "単語", "覚えていた");
  a.sync();
  a.send_to(b);
  b.sync();
  // b removes 25 of the 30 cards in one go.
  std::vector<int64_t> ids;
  {
    auto db = b.collection->connect();
    for (auto st = db.prepare("SELECT id FROM words ORDER BY reg_no LIMIT 25"); st.step();)
      ids.push_back(st.integer(0));
  }
  // delete_words gets all the ids in one call, so the removals reach a together and are weighed as
  // one large loss, 25 of 30 cards.
  json list = json::array();
  for (int64_t id : ids) list.push_back(id);
  delete_words(*b.collection, list);
  b.clock += 60;
  b.sync();
  b.send_to(a);
  const json r = a.sync();
  // held counts files newly held in this round, which is why the next round gives 0 while the file
  // stays held.
  EXPECT_EQ(r["held"], 1) << r.dump();
  EXPECT_EQ(count(a, "SELECT COUNT(*) FROM words"), 30);
  const json status = sync_status(*a.collection);
  ASSERT_EQ(status["held"].size(), 1u) << status.dump();
  EXPECT_EQ(status["held"][0]["cards"], 25);
  // Rounds go on holding it without asking again.
  EXPECT_EQ(a.sync()["held"], 0);
  EXPECT_EQ(count(a, "SELECT COUNT(*) FROM words"), 30);

  // Keep mine: the cards stay here and go back to b.
  const json kept = sync_decide(*a.collection, status["held"][0]["file"], "keep");
  EXPECT_EQ(kept["ok"], true) << kept.dump();
  EXPECT_EQ(count(a, "SELECT COUNT(*) FROM words"), 30);
  EXPECT_EQ(count(a, "SELECT COUNT(*) FROM tests"), 1);
  a.send_to(b);
  b.sync();
  // Keeping must also undo the removal on b. Without that the two machines would go on
  // disagreeing, one with 30 cards and the other with 5.
  EXPECT_EQ(count(b, "SELECT COUNT(*) FROM words"), 30);
  EXPECT_EQ(count(b, "SELECT COUNT(*) FROM tests"), 1);
  // Once decided, the file is no longer held and will not be asked about again.
  EXPECT_EQ(sync_status(*a.collection)["held"].size(), 0u);
}

TEST_F(SyncHostileChanges, ALargeRemovalTheLearnerAppliesIsBackedUpFirst) {
  for (int i = 1; i <= 20; ++i) add_card(a, "E" + std::to_string(1000 + i), "w" + std::to_string(i));
  a.sync();
  std::vector<plain> removals;
  {
    auto db = a.collection->connect();
    // The removals need the uids a gave its cards. Their clock is 30 seconds after the start time,
    // later than the cards' own, so the removal is the newer change and wins once it is applied.
    for (auto st = db.prepare("SELECT uid FROM words"); st.step();)
      removals.push_back(plain{{"t", "card"}, {"id", st.text(0)}, {"del", clock_at((int64_t{MARCH_1} + 30) * 1000)}});
  }
  plant(1, removals);
  EXPECT_EQ(a.sync()["held"], 1);
  // A held file is named by machine id and file name, the same form the status reports.
  const json applied = sync_decide(*a.collection, std::string(X) + "/" + journal_file_name(false, 1), "apply");
  EXPECT_EQ(applied["ok"], true) << applied.dump();
  EXPECT_EQ(applied["removed"]["cards"], 20) << applied.dump();
  EXPECT_EQ(count(a, "SELECT COUNT(*) FROM words"), 0);
  int backups = 0;
  // Searches the whole program folder by the end of the name, so the test does not depend on where
  // the backup is put.
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    backups += e.path().filename().string().find("_before_sync.db") != std::string::npos;
  EXPECT_EQ(backups, 1);
  // A name that no held file has is refused with ok false and does not throw.
  EXPECT_EQ(sync_decide(*a.collection, "nope", "apply")["ok"], false);
}

TEST_F(SyncHostileChanges, AChangedHostInItsOwnMachineFileDoesNotChangeTheMachinesId) {
  a.sync();
  const std::string id = a.id();
  for (int round = 0; round < 3; ++round) {
    // The id is a's own, but host and database path belong elsewhere. Anyone who can write to the
    // folder can make such a file, so it must not be enough to make a take a new id.
    plain other{{"id", id}, {"name", "x"}, {"host", "elsewhere"}, {"database", "/x/lexo.db"}, {"app_version", "1"}};
    // Written anew before each round, so the claim is met three times over. The temporary stream
    // closes the file before a.sync() reads it.
    std::ofstream(a.folder / SYNC_SUBFOLDER / id / MACHINE_FILE) << other.dump();
    a.sync();
    EXPECT_EQ(a.id(), id);
  }
  // A new id would have brought a second subfolder, so the count would catch a change that the id
  // check missed.
  int folders = 0;
  for (const auto& e : fs::directory_iterator(a.folder / SYNC_SUBFOLDER)) folders += e.is_directory();
  EXPECT_EQ(folders, 1);
}

}  // namespace
}  // namespace lexo
