/*
 * Checks the SQLite wrapper: transactions, failures on opening or first use, and the modes of new
 * files. A statement is prepared on a Db, given its values with bind_all, then run, or stepped
 * through row by row. Changes made under a Transaction last only if commit is called before it
 * goes out of scope.
 */
#include "core/sqlite.h"

#include "core/paths.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace {

TEST(Sqlite, TransactionRollsBackUnlessCommitted) {
  auto path = (std::filesystem::temp_directory_path() / "core_sqlite_test.db").string();
  // A file left by an earlier run would make CREATE TABLE fail.
  std::filesystem::remove(path);
  core::sql::Db db(path);
  db.exec("CREATE TABLE t(x TEXT)");
  {
    // The block ends without a commit, which must undo the insert.
    core::sql::Transaction tx(db);
    db.prepare("INSERT INTO t VALUES(?)").bind_all("lost").run();
  }
  {
    core::sql::Transaction tx(db, true);
    // The value is bound to the placeholder and not pasted into the SQL, so its quote and DROP
    // TABLE come back as plain text below.
    db.prepare("INSERT INTO t VALUES(?)").bind_all("kept'); DROP TABLE t; --").run();
    tx.commit();
  }
  auto st = db.prepare("SELECT x FROM t");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.text("x"), "kept'); DROP TABLE t; --");
  // One row in all: "lost" was rolled back.
  EXPECT_FALSE(st.step());
  std::filesystem::remove(path);
}

TEST(Sqlite, OpeningAMissingFolderOrANonDatabaseFails) {
  EXPECT_THROW(core::sql::Db("/nonexistent-dir/x.db"), core::sql::Error);
  auto path = std::filesystem::temp_directory_path() / "core_not_a_db.db";
  {
    FILE* f = fopen(path.c_str(), "w");
    fputs("this is not a database file at all, just text....", f);
    fclose(f);
  }
  // Opening succeeds because SQLite reads the file's header only when it is first needed; the
  // query is what fails.
  core::sql::Db db(path.string());
  EXPECT_THROW(db.exec("SELECT * FROM sqlite_master"), core::sql::Error);
  std::filesystem::remove(path);
}

// A new database and its journal are the owner's alone, whatever the umask lets through; an
// existing file keeps its mode.
TEST(Sqlite, NewDatabaseFilesAreTheOwnersAlone) {
  namespace fs = std::filesystem;
  test_support::TempDir dir;
  const fs::path fresh = dir.path() / "lexo.db", existing = dir.path() / "old.db";
  // SQLite takes an empty file as a new database, so the CREATE TABLE below works on it.
  core::write_file(existing, "");
  fs::permissions(existing, fs::perms(0644));
  // With a umask of 0 nothing is masked out, so the 0600 found below has to come from the wrapper.
  const mode_t before = ::umask(0);
  {
    core::sql::Db db(fresh.string());
    db.exec("PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES(1)");
    // Checked while the connection is open, since SQLite normally deletes the WAL file when the
    // last one closes.
    EXPECT_EQ(fs::status(dir.path() / "lexo.db-wal").permissions(), fs::perms(0600));
    core::sql::Db old(existing.string());
    old.exec("CREATE TABLE t(x)");
  }
  ::umask(before);
  EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(existing).permissions(), fs::perms(0644));
}

}  // namespace
