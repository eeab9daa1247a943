// The files of a sync folder: which names are ours, and files that are cut short, damaged,
// too large or from a newer program, skipped whole and tried again, while the rest applies.
#include "support.h"
#include "sync/sync_machines.h"

#include "lexo_app/study/editing.h"
#include "lexo_app/sync/journal_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>

namespace lexo {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using testing::ProgramDir;
using testing::SyncMachine;

constexpr std::time_t MARCH_1 = 1772330400;

// Binary mode matters because these bytes are cut, changed and written back, and must match
// exactly. A file that cannot be opened gives an empty string.
std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Replaces what the file held. The stream is a temporary, so the file is flushed and closed by the
// end of the statement and can be read at once.
void write_bytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Wraps any text in sound gzip, so that a case built with it is wrong only in its lines and not in
// its compression.
void write_gz(const fs::path& p, const std::string& text) {
  gzFile gz = gzopen(p.c_str(), "wb");
  gzwrite(gz, text.data(), static_cast<unsigned>(text.size()));
  gzclose(gz);
}

TEST(SyncFileNames, OnlyTheNamesThisProgramWritesAreRead) {
  // A name must match as a whole: j or s, a dash, ten digits and the ending. Nine digits, another
  // letter, or anything before, between or after these makes it foreign, which keeps half-copied
  // files and conflict copies of sync tools out.
  const struct {
    const char* name;
    bool ours;
  } cases[] = {
      {"j-0000000001.jsonl.gz", true},
      {"s-0000000042.jsonl.gz", true},
      {".tmp-j-0000000002.jsonl.gz", false},            // our own, still being written
      {".syncthing.j-0000000003.jsonl.gz.tmp", false},  // Syncthing's, still arriving
      {"~syncthing~j-0000000003.jsonl.gz.tmp", false},
      {"j-0000000003.sync-conflict-20260301-101010-ABCDEFG.jsonl.gz", false},
      {"j-0000000003 (conflicted copy).jsonl.gz", false},
      {"j-000000003.jsonl.gz", false},
      {"x-0000000003.jsonl.gz", false},
      {"machine.json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_sync_file_name(c.name).has_value(), c.ours) << c.name;
  // The zeros are only padding: 0000000042 reads as 42, and 7 is written back with nine zeros
  // before it.
  EXPECT_EQ(parse_sync_file_name("s-0000000042.jsonl.gz")->seq, 42);
  EXPECT_EQ(journal_file_name(false, 7), "j-0000000007.jsonl.gz");
}

TEST(SyncFileReading, AFileNotWrittenWholeIsRefusedWhole) {
  ProgramDir dir;
  const fs::path good = dir.path() / "j-0000000001.jsonl.gz";
  {
    JournalWriter w(dir.path(), good.filename().string(), json{{"mirulen_sync", 1}});
    // Two hundred different ids make the file long enough for its middle to lie in the compressed
    // data, well past the gzip header.
    for (int i = 0; i < 200; ++i) w.add(json{{"t", "rec_del"}, {"id", "r" + std::to_string(i)}});
    w.finish();
  }
  // The intact file is read first as a control. Header and closing line are not counted as
  // changes, so the second callback runs exactly 200 times, and the refusals below can only come
  // from the damage.
  int seen = 0;
  read_journal(
      good, [](const nlohmann::json&) {}, [&](const nlohmann::json&) { ++seen; });
  EXPECT_EQ(seen, 200);

  const std::string whole = bytes_of(good);
  std::string flipped = whole;
  // XOR with a value other than zero is sure to change the byte, whatever it was.
  flipped[whole.size() / 2] ^= 0x55;
  // The same header as the good file's, so that each handmade file has just the one fault its case
  // names.
  const std::string header = R"({"mirulen_sync":1})";
  // The first four damage the compressed file; the second of them loses only the four bytes of
  // gzip's length field, with the data itself complete. The rest are sound gzip with wrong lines:
  // the closing line must be there, come last and give the number of changes before it, so
  // {"end":2} after one change is refused.
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"cut in half", [&](const fs::path& p) { write_bytes(p, whole.substr(0, whole.size() / 2)); }},
      {"cut before gzip's trailer", [&](const fs::path& p) { write_bytes(p, whole.substr(0, whole.size() - 4)); }},
      {"a byte changed", [&](const fs::path& p) { write_bytes(p, flipped); }},
      {"empty", [&](const fs::path& p) { write_bytes(p, ""); }},
      {"no closing line", [&](const fs::path& p) { write_gz(p, header + "\n{\"t\":\"rec_del\",\"id\":\"a\"}\n"); }},
      {"closing count wrong",
       [&](const fs::path& p) { write_gz(p, header + "\n{\"t\":\"rec_del\",\"id\":\"a\"}\n{\"end\":2}\n"); }},
      {"a line after the end",
       [&](const fs::path& p) { write_gz(p, header + "\n{\"end\":0}\n{\"t\":\"rec_del\",\"id\":\"a\"}\n"); }},
      {"not JSON", [&](const fs::path& p) { write_gz(p, header + "\nDROP TABLE words;\n{\"end\":1}\n"); }},
      {"last line unfinished", [&](const fs::path& p) { write_gz(p, header + "\n{\"end\":0}\n{\"t\""); }},
  };
  // Each case overwrites the same path, so nothing of the case before is left.
  for (const auto& c : cases) {
    const fs::path p = dir.path() / "bad.jsonl.gz";
    c.make(p);
    EXPECT_THROW(read_journal(
                     p, [](const nlohmann::json&) {}, [](const nlohmann::json&) {}),
                 JournalUnreadable)
        << c.what;
  }
  // Larger than the cap: refused before a byte is read (a sparse file takes no room).
  const fs::path huge = dir.path() / "huge.jsonl.gz";
  write_bytes(huge, "");
  // One byte over the cap, the smallest size that must be refused.
  fs::resize_file(huge, JOURNAL_MAX_BYTES + 1);
  // Caught by hand because the message matters: a file of zeros is no journal anyway, and only the
  // reason shows that the cap stopped it. The FAIL in the header callback leaves just the lambda,
  // but still marks the test as failed.
  try {
    read_journal(
        huge, [](const nlohmann::json&) { FAIL(); }, [](const nlohmann::json&) {});
    FAIL() << "a file over the cap was read";
  } catch (const JournalUnreadable& e) {
    EXPECT_NE(std::string(e.what()).find("大きすぎる"), std::string::npos) << e.what();
  }
}

// Two machines under one program folder. dir is declared before them because their folders lie
// inside it, and it must outlive them. The tests place files in a machine's copy of the sync
// folder and run rounds by hand.
class SyncFolderFaults : public ::testing::Test {
 protected:
  json skipped(SyncMachine& m) { return m.sync()["skipped"]; }
  ProgramDir dir;
  SyncMachine a{dir.path(), 0, MARCH_1};
  SyncMachine b{dir.path(), 1, MARCH_1 + 60};
};

TEST_F(SyncFolderFaults, ADamagedFileIsSkippedWithItsReasonAndAppliedOnceWhole) {
  save_word(*a.collection, json{{"reg_no", "E0001"}, {"branch_no", 1}, {"word", "apple"}});
  a.sync();  // its first journal and the day's snapshot
  // Saved after the first round, so it goes into journal 2, which the snapshot of that round does
  // not cover.
  save_word(*a.collection, json{{"reg_no", "E0002"}, {"branch_no", 1}, {"word", "book"}});
  a.sync();
  a.send_to(b);
  // Machine id, slash, file name: the form in which a round, the status and the log all name a
  // file.
  const std::string label = a.id() + "/" + journal_file_name(false, 2);
  const fs::path file = b.folder / SYNC_SUBFOLDER / label;
  const std::string whole = bytes_of(file);
  // Half a file is what a transfer still under way can leave behind.
  write_bytes(file, whole.substr(0, whole.size() / 2));
  const json first = b.sync();
  EXPECT_EQ(first["applied"], 1) << first.dump();  // the snapshot, which covers the first journal
  ASSERT_EQ(first["skipped"].size(), 1u) << first.dump();
  EXPECT_EQ(first["skipped"][0]["file"], label);
  EXPECT_NE(dir.log_text().find(label), std::string::npos);
  auto db = b.collection->connect();
  // A row is there already: the damaged file did not hold up the snapshot beside it.
  EXPECT_EQ(db.prepare("SELECT word FROM words").step(), true);
  EXPECT_EQ(sync_status(*b.collection)["skipped"], first["skipped"]);
  // The file is made whole under the same name. A skipped file is not marked as done, so the next
  // round takes it, and the list of skipped files becomes empty.
  write_bytes(file, whole);
  const json second = b.sync();
  EXPECT_EQ(second["applied"], 1) << second.dump();
  EXPECT_EQ(second["skipped"], json::array());
  // The inner query sorts first, which gives the joined text a fixed order to compare with.
  auto words = db.prepare("SELECT group_concat(word, ',') FROM (SELECT word FROM words ORDER BY reg_no)");
  words.step();
  EXPECT_EQ(words.text(0), "apple,book");
}

TEST_F(SyncFolderFaults, AFileFromANewerProgramIsSkippedNamingItsVersion) {
  const fs::path folder = b.folder / SYNC_SUBFOLDER / "0123456789abcdef0123456789abcdef";
  fs::create_directories(folder);
  // The header says format 2, where the files that are read say 1. The rest is well formed, with
  // one change and a closing count of 1, so the format number is the only ground for skipping. The
  // reason must name app_version, which tells the learner what wrote the file.
  write_gz(
      folder / journal_file_name(false, 1),
      R"({"mirulen_sync":2,"app_version":"3.1.0","machine":"0123456789abcdef0123456789abcdef","kind":"journal","seq":1})"
      "\n{\"t\":\"future\"}\n{\"end\":1}\n");
  const json r = b.sync();
  ASSERT_EQ(r["skipped"].size(), 1u) << r.dump();
  EXPECT_NE(r["skipped"][0]["reason"].get<std::string>().find("3.1.0"), std::string::npos) << r.dump();
  // The collection works on: its own changes still go out.
  save_word(*b.collection, json{{"reg_no", "E0001"}, {"branch_no", 1}, {"word", "apple"}});
  EXPECT_EQ(b.sync()["written"], 1);
}

TEST_F(SyncFolderFaults, AChangeTheProgramRefusesCostsOnlyItselfAndRoundsGoOn) {
  const std::string other = "0123456789abcdef0123456789abcdef";
  const fs::path folder = b.folder / SYNC_SUBFOLDER / other;
  fs::create_directories(folder);
  // Every value in a card change travels as a pair of value and clock, and the clock ends with the
  // id of the machine that set it.
  const std::string clock = "0019c8a1b2c00000000-" + other;
  // Stops right after "seq": so that each file can add its own number and the closing brace.
  const std::string header = R"({"mirulen_sync":1,"machine":")" + other + R"(","kind":"journal","seq":)";
  // A whole card, then a card whose word is null, which the editor would refuse.
  write_gz(folder / journal_file_name(false, 1),
           header + "1}\n" + R"({"t":"card","id":"c1","f":{"reg_no":["E0100",")" + clock + R"("],"branch_no":[1,")" +
               clock + R"("],"word":["river",")" + clock + R"("]}})" + "\n" +
               R"({"t":"card","id":"c2","f":{"reg_no":["E0101",")" + clock + R"("],"branch_no":[1,")" + clock +
               R"("],"word":[null,")" + clock + R"("]}})" + "\n{\"end\":2}\n");
  // A second file with only a good card shows that the refusal in file 1 does not hold back the
  // files after it.
  write_gz(folder / journal_file_name(false, 2), header + "2}\n" + R"({"t":"card","id":"c3","f":{"reg_no":["E0200",")" +
                                                     clock + R"("],"branch_no":[1,")" + clock +
                                                     R"("],"word":["lake",")" + clock + R"("]}})" + "\n{\"end\":1}\n");
  // A refused change is not a skipped file: both files were readable, so neither round may report
  // one. The second round shows that the refusal is settled and not tried again.
  for (int round = 0; round < 2; ++round) {
    const json r = b.sync();
    EXPECT_EQ(r["skipped"].size(), 0u) << r.dump();
  }
  const json refused = sync_status(*b.collection)["refused"];
  ASSERT_EQ(refused.size(), 1u) << refused.dump();
  EXPECT_EQ(refused[0]["file"], other + "/" + journal_file_name(false, 1));
  EXPECT_EQ(refused[0]["reason"], "英単語 がありません");
  // Counts the refused changes of that file, here the null word alone; the card "river" beside it
  // went in.
  EXPECT_EQ(refused[0]["changes"], 1);
  auto db = b.collection->connect();
  auto words = db.prepare("SELECT group_concat(word, ',') FROM (SELECT word FROM words ORDER BY reg_no)");
  words.step();
  EXPECT_EQ(words.text(0), "river,lake");  // all but the refused change
  // Logged once, not at every round.
  const std::string log = dir.log_text();
  // First and last position are equal when the reason does not appear twice.
  EXPECT_EQ(log.find("英単語 がありません"), log.rfind("英単語 がありません")) << log;
}

TEST_F(SyncFolderFaults, AFolderThatCannotBeUsedIsRefusedAndTheCollectionWorksOn) {
  // Never created, so the choice must fail with a message that names the path.
  const fs::path missing = dir.path() / "nowhere";
  const json refused = save_sync_folder(*a.collection, missing.string());
  EXPECT_EQ(refused["ok"], false);
  EXPECT_NE(refused["message"].get<std::string>().find(missing.string()), std::string::npos);
  EXPECT_EQ(refused["folder"], a.folder.string());  // the setting stays
  // The folder vanishes after it was chosen: the round says so and changes nothing.
  fs::rename(a.folder, dir.path() / "moved");
  const json r = sync_now(*a.collection);
  EXPECT_EQ(r["ok"], false);
  EXPECT_NE(r["message"].get<std::string>().find("見つかりません"), std::string::npos) << r.dump();
  // Saving a card does not depend on the sync folder being there.
  EXPECT_EQ(save_word(*a.collection, json{{"reg_no", "E0001"}, {"branch_no", 1}, {"word", "apple"}})["ok"], true);
  EXPECT_NE(sync_status(*a.collection)["message"], "");
  // Off: nothing happens and nothing is noted.
  EXPECT_EQ(save_sync_folder(*a.collection, "")["ok"], true);
  // An empty folder name turned syncing off, so the card saved above is not written out.
  EXPECT_EQ(sync_now(*a.collection)["written"], 0);
}

TEST_F(SyncFolderFaults, ACopiedProgramFolderTakesAnIdOfItsOwn) {
  save_word(*a.collection, json{{"reg_no", "E0001"}, {"branch_no", 1}, {"word", "apple"}});
  a.sync();
  // The learner copies a's program folder (database and all) to another place, sharing the folder.
  const fs::path copy_home = dir.path() / "copy";
  fs::create_directories(copy_home);
  // The machine id is kept in the database, so after this copy two programs claim the same id and
  // would write into the same subfolder.
  copy_database(a.home / "lexo.db", copy_home / "lexo.db");
  StudySettings s;
  s.clock = [] { return MARCH_1 + 600; };
  Collection copy(copy_home / "lexo.db", s);
  {
    // Before its first round the copy still carries a's id; the change must come from the round
    // itself.
    auto db = copy.connect();
    EXPECT_EQ(get_pref(db, "sync_machine_id"), a.id());
  }
  const json r = sync_now(copy);
  ASSERT_EQ(r["ok"], true) << r.dump();
  EXPECT_NE(r["message"].get<std::string>().find("新しい ID"), std::string::npos) << r.dump();
  auto db = copy.connect();
  EXPECT_NE(get_pref(db, "sync_machine_id"), a.id());
  // Both go on writing into folders of their own, and nothing is doubled.
  save_word(copy, json{{"reg_no", "E0002"}, {"branch_no", 1}, {"word", "book"}});
  // The copy goes first, so that a's round finds its new file. Both work on the same folder, so
  // nothing has to be sent.
  sync_now(copy);
  a.sync();
  auto mine = a.collection->connect();
  auto st = mine.prepare("SELECT group_concat(word, ',') FROM (SELECT word FROM words ORDER BY reg_no)");
  st.step();
  // "apple" was in both databases from the start and must still be one card.
  EXPECT_EQ(st.text(0), "apple,book");
}

}  // namespace
}  // namespace lexo
