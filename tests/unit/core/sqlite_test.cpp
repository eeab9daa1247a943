#include "core/sqlite.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(Sqlite, TransactionRollsBackUnlessCommitted) {
  auto path = (std::filesystem::temp_directory_path() / "core_sqlite_test.db").string();
  std::filesystem::remove(path);
  core::sql::Db db(path);
  db.exec("CREATE TABLE t(x TEXT)");
  {
    core::sql::Transaction tx(db);
    db.prepare("INSERT INTO t VALUES(?)").bind_all("lost").run();
  }
  {
    core::sql::Transaction tx(db, true);
    db.prepare("INSERT INTO t VALUES(?)").bind_all("kept'); DROP TABLE t; --").run();
    tx.commit();
  }
  auto st = db.prepare("SELECT x FROM t");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.text("x"), "kept'); DROP TABLE t; --");
  EXPECT_FALSE(st.step());
  std::filesystem::remove(path);
}

TEST(Sqlite, OpeningAMissingFolderOrANonDatabaseFails) {
  EXPECT_THROW(core::sql::Db("/nonexistent-dir/x.db"), core::sql::Error);
  auto path = std::filesystem::temp_directory_path() / "core_not_a_db.db";
  { FILE* f = fopen(path.c_str(), "w"); fputs("this is not a database file at all, just text....", f); fclose(f); }
  core::sql::Db db(path.string());
  EXPECT_THROW(db.exec("SELECT * FROM sqlite_master"), core::sql::Error);
  std::filesystem::remove(path);
}

}  // namespace
