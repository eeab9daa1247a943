/*
 * Runs the SQLite store against real database files, each test in its own ProgramDir. The schema
 * tests open a file, close it at the end of a block and open it again, so the second connect meets
 * a file already created or upgraded. They then count log entries to show that this work was done
 * once. The remaining tests cover row conversion, stored preferences, input normalisers and two
 * connections writing at the same time.
 */
#include "lexo_app/store/db.h"

#include "lexo_app/methods/prepare.h"
#include "lexo_app/settings/config.h"
#include "lexo_app/store/records.h"
#include "support.h"

#include <gtest/gtest.h>

#include <thread>

namespace fs = std::filesystem;
using lexo::json;
using lexo::testing::ProgramDir;

namespace {

// Reads the first column of the first row without checking that there is one, so pass only queries
// that always yield a row, such as a plain count.
int count_of(core::sql::Db& db, const std::string& sql) {
  auto st = db.prepare(sql);
  st.step();
  return static_cast<int>(st.integer(0));
}

// The search resumes one character after each match, so overlapping matches count too.
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST(Connect, NewFileGetsTheSchemaAndOneCreationEntry) {
  ProgramDir dir;
  { auto db = lexo::connect(dir.path() / "lexo.db"); }
  {
    // If this second open took the file for a new one, the log would hold two creation entries and
    // the last check would fail.
    auto db = lexo::connect(dir.path() / "lexo.db");
    EXPECT_EQ(
        count_of(db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('words','tests','settings')"),
        3);
    EXPECT_EQ(count_of(db,
                       "SELECT count(*) FROM sqlite_master WHERE type='index' AND name IN "
                       "('ux_words_no','ix_words_word','ix_tests_no','ix_tests_at')"),
              4);
  }
  EXPECT_EQ(occurrences(dir.log_text(), "DB作成: " + (dir.path() / "lexo.db").string()), 1u);
}

TEST(Connect, OldFileWithoutLevelIsUpgradedOnce) {
  ProgramDir dir;
  {
    core::sql::Db old((dir.path() / "lexo.db").string());
    // Built through the raw Db class, because lexo::connect would create the current schema with
    // level already in it.
    old.exec(
        "CREATE TABLE words (id INTEGER PRIMARY KEY AUTOINCREMENT, reg_no TEXT NOT NULL, "
        "branch_no INTEGER NOT NULL DEFAULT 1, word TEXT NOT NULL DEFAULT '', pos TEXT NOT NULL DEFAULT '', "
        "ja TEXT NOT NULL DEFAULT '', en TEXT NOT NULL DEFAULT '', ex_en TEXT NOT NULL DEFAULT '', "
        "ex_ja TEXT NOT NULL DEFAULT '', note TEXT NOT NULL DEFAULT '', checked INTEGER NOT NULL DEFAULT 0, "
        "check_count INTEGER NOT NULL DEFAULT 0, last_check_at TEXT NOT NULL DEFAULT '', created_at TEXT, updated_at TEXT);"
        "INSERT INTO words(reg_no, word) VALUES('E0001', 'apple');");
  }
  { auto db = lexo::connect(dir.path() / "lexo.db"); }
  {
    auto db = lexo::connect(dir.path() / "lexo.db");
    auto st = db.prepare("SELECT * FROM words");
    ASSERT_TRUE(st.step());
    // The row was inserted before the column existed, so this shows what cards from an old file
    // get.
    EXPECT_EQ(st.text("level"), "");
    json card = lexo::row_to_dict(st);
    EXPECT_EQ(card["word"], "apple");
    EXPECT_EQ(card["checked"], false);
    EXPECT_EQ(card["last_check"], "");
  }
  std::string log = dir.log_text();
  EXPECT_EQ(occurrences(log, "words に level 列を足しました（v1.1.0）"), 1u);
  EXPECT_EQ(occurrences(log, "DB作成"), 0u);
}

TEST(Connect, OldTestsTableGetsTheAnswerModeAndStaysReadableByOldStatements) {
  ProgramDir dir;
  const fs::path file = dir.path() / "lexo.db";
  {
    core::sql::Db old(file.string());
    old.exec(
        "CREATE TABLE tests (id INTEGER PRIMARY KEY AUTOINCREMENT, reg_no TEXT NOT NULL, "
        "branch_no INTEGER NOT NULL DEFAULT 1, kind TEXT NOT NULL DEFAULT '単語', done_at TEXT NOT NULL, "
        "result TEXT NOT NULL DEFAULT '', seq INTEGER NOT NULL DEFAULT 1);"
        "INSERT INTO tests(reg_no, kind, done_at, result) VALUES('E0001', '単語', '2026-01-01 00:00:00', '覚えていた');");
  }
  { auto db = lexo::connect(file); }
  {
    auto db = lexo::connect(file);
    EXPECT_EQ(count_of(db, "SELECT COUNT(*) FROM tests WHERE mode = '' AND result = '覚えていた'"), 1);
    // The call passes no seq. The old row has the default 1 for the same card and kind, and the
    // check below expects this one to be stored as 2.
    lexo::add_record(db, "E0001", 1, "単語", "思い出した", "2026-01-02 00:00:00", "つづり");
    // What a program without the column does with the newer file: its insert and its reads.
    db.exec(
        "INSERT INTO tests(reg_no, branch_no, kind, done_at, result, seq) "
        "VALUES('E0002', 1, '例文', '2026-01-03 00:00:00', '忘れてた', 1)");
    // The old row and the insert that leaves mode out. A NULL would not match the comparison, so
    // the added column has to default to empty text.
    EXPECT_EQ(count_of(db, "SELECT COUNT(*) FROM tests WHERE mode = ''"), 2);
    EXPECT_EQ(count_of(db, "SELECT COUNT(*) FROM tests WHERE mode = 'つづり' AND seq = 2"), 1);
    EXPECT_EQ(count_of(db, "SELECT COUNT(*) FROM (SELECT reg_no, branch_no, kind, done_at, result, seq FROM tests)"),
              3);
  }
  EXPECT_EQ(occurrences(dir.log_text(), "tests に mode 列を足しました"), 1u);
}

TEST(Connect, MissingFolderOrNonDatabaseFails) {
  ProgramDir dir;
  EXPECT_THROW(lexo::connect(dir.path() / "nowhere" / "lexo.db"), core::sql::Error);
  // A failed connect must not leave the missing folder behind.
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
  {
    FILE* f = fopen((dir.path() / "junk.db").c_str(), "w");
    fputs("definitely not an SQLite database, only some text here", f);
    fclose(f);
  }
  // SQLite reads the header only on first access, so opening such a file need not fail by itself.
  EXPECT_THROW(lexo::connect(dir.path() / "junk.db"), core::sql::Error);
}

TEST(RowToDict, CheckedIsBooleanAndLastCheckIsCutToMinutes) {
  ProgramDir dir;
  auto db = lexo::connect(dir.path() / "lexo.db");
  // The 2 shows that checked need not be exactly 1 to read as true, and created_at is left out so
  // that it stays null.
  db.exec("INSERT INTO words(reg_no, word, checked, last_check_at) VALUES('1', 'x', 2, '2026-10-16 11:43:52')");
  auto st = db.prepare("SELECT * FROM words");
  ASSERT_TRUE(st.step());
  json card = lexo::row_to_dict(st);
  EXPECT_EQ(card["checked"], true);
  EXPECT_EQ(card["last_check"], "2026-10-16 11:43");
  EXPECT_EQ(card["branch_no"], 1);
  EXPECT_TRUE(card["created_at"].is_null());
}

TEST(Prefs, UpsertAndEmptyReadsAsDefault) {
  ProgramDir dir;
  auto db = lexo::connect(dir.path() / "lexo.db");
  EXPECT_EQ(lexo::get_pref(db, "speak_voice", "auto"), "auto");
  lexo::set_pref(db, "speak_voice", "Samantha", "2026-01-01 00:00:00");
  lexo::set_pref(db, "speak_voice", "Alex", "2026-01-01 00:00:00");
  EXPECT_EQ(lexo::get_pref(db, "speak_voice"), "Alex");
  lexo::set_pref(db, "speak_voice", "", "2026-01-01 00:00:00");
  EXPECT_EQ(lexo::get_pref(db, "speak_voice", "fallback"), "fallback");
  // Three writes to one key leave one row: the empty value is stored, and get_pref treats it as
  // unset.
  EXPECT_EQ(count_of(db, "SELECT count(*) FROM settings"), 1);
}

TEST(Normalisers, RateCountLevel) {
  ProgramDir dir;
  struct Rate {
    json in;
    double out;
  };
  // Rounding to two decimals comes before the range check: 0.499 becomes 0.5 and passes, 0.494
  // becomes 0.49 and gives 0, "2.006" becomes 2.01 and gives 0. Exact ties go to the even digit,
  // so 1.125 gives 1.12 and 1.375 gives 1.38. As a double, 2.005 lies just below the tie and gives
  // 2.0.
  const Rate rates[] = {
      {0.5, 0.5},
      {2, 2.0},
      {"2.006", 0},
      {1.125, 1.12},
      {1.375, 1.38},
      {2.005, 2.0},
      {"1.25", 1.25},
      {"abc", 0},
      {"", 0},
      {nullptr, 0},
      {"\u30000.9\u3000", 0.9},
      {0.494, 0},
      {0.499, 0.5},
      {0.125, 0},
      {"１.１", 1.1},
  };
  for (const auto& r : rates) EXPECT_EQ(lexo::norm_rate(r.in), r.out) << r.in.dump();

  struct Count {
    json in;
    long long out;
  };
  // Blank, null and unreadable input take the default, while a real 0 stays 0. Negatives are
  // raised to 0 and fractions are cut off, so 12.7 gives 12.
  const Count counts[] = {
      {"", 20}, {nullptr, 20}, {0, 0}, {-5, 0}, {"abc", 20}, {0.5, 0}, {12.7, 12}, {"-3", 0}, {" 7 ", 7},
  };
  for (const auto& c : counts) EXPECT_EQ(lexo::norm_count(c.in, 20), c.out) << c.in.dump();
  dir.write_settings("[settings]\ntest_count = 30\n");
  EXPECT_EQ(lexo::norm_count("", lexo::study_settings().test_count), 30);

  struct Level {
    json in;
    std::string out;
  };
  // The fraction is cut before the range 1 to 20 is checked, so 20.9 passes as "20" while 21 gives
  // empty text.
  const Level levels[] = {
      {0, ""},
      {21, ""},
      {-1, ""},
      {" 7 ", "7"},
      {20.9, "20"},
      {3.9, "3"},
      {"1e1", "10"},
      {"", ""},
      {nullptr, ""},
      {"x", ""},
      {"\u3000２\u3000", "2"},
  };
  for (const auto& l : levels) EXPECT_EQ(lexo::norm_level(l.in), l.out) << l.in.dump();
}

TEST(Connect, TwoWritersAtOnceBothSucceed) {
  // The schema is made beforehand, so the threads compete only over their inserts.
  ProgramDir dir;
  { auto db = lexo::connect(dir.path() / "lexo.db"); }
  // Each thread opens its own connection. The one that comes second has to wait out the other's
  // transaction; an error thrown here would leave the thread and end the whole test program.
  auto writer = [&dir](const char* reg) {
    auto db = lexo::connect(dir.path() / "lexo.db");
    core::sql::Transaction tx(db, true);
    db.prepare("INSERT INTO words(reg_no) VALUES(?)").bind_all(reg).run();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // hold the write lock
    tx.commit();
  };
  std::thread a(writer, "A"), b(writer, "B");
  // Both joins must come before the count, and before dir, which the threads use by reference,
  // goes out of scope.
  a.join();
  b.join();
  auto db = lexo::connect(dir.path() / "lexo.db");
  EXPECT_EQ(count_of(db, "SELECT count(*) FROM words"), 2);
}

}  // namespace
