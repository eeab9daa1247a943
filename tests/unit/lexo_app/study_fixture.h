// A test with its own study collection (in a folder of its own, beside the activity log) and
// helpers that put cards and test records in place.
#pragma once

#include "support.h"

#include "core/sqlite.h"
#include "lexo_app/store/collection.h"
#include "lexo_app/store/db.h"

#include <gtest/gtest.h>

#include <string>

namespace lexo::testing {

// The settings a fresh program folder gives, with the exports going into `folder`/export.
inline StudySettings default_settings(const std::filesystem::path& folder) {
  StudySettings s;
  s.export_dir = folder / "export";
  return s;
}

class StudyTest : public ::testing::Test {
 protected:
  // Inserts a card directly; returns its id.
  int64_t card(const std::string& reg_no, int64_t branch_no = 1, const std::string& word = "w",
               const std::string& level = "", const std::string& ex_en = "", bool checked = false) {
    auto db = col.connect();
    auto st = db.prepare(
        "INSERT INTO words(reg_no, branch_no, word, level, ex_en, checked, created_at, updated_at) "
        "VALUES(?, ?, ?, ?, ?, ?, '2026-01-01 00:00:00', '2026-01-01 00:00:00')");
    st.bind_all(reg_no, branch_no, word, level, ex_en, checked ? 1 : 0).run();
    return db.last_insert_id();
  }

  // Inserts a test record with a chosen time.
  void record(const std::string& reg_no, int64_t branch_no, const std::string& kind, const std::string& result,
              const std::string& done_at, int64_t seq = 1) {
    auto db = col.connect();
    auto st = db.prepare("INSERT INTO tests(reg_no, branch_no, kind, done_at, result, seq) VALUES(?, ?, ?, ?, ?, ?)");
    st.bind_all(reg_no, branch_no, kind, done_at, result, seq).run();
  }

  int64_t scalar(const std::string& sql) {
    auto db = col.connect();
    auto st = db.prepare(sql);
    st.step();
    return st.integer(0);
  }

  ProgramDir dir;
  Collection col{dir.path() / "lexo.db", default_settings(dir.path())};
};

}  // namespace lexo::testing
