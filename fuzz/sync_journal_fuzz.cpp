// Any text as another machine's journal: applying it either fails as a whole (the file is
// skipped, nothing of it stays) or joins; either way the study tables keep their schema and
// their keys, and no value from the file becomes SQL.
#include "core/sqlite.h"
#include "lexo_app/store/db.h"
#include "lexo_app/sync/sync_apply.h"
#include "lexo_app/sync/sync_folder.h"
#include "lexo_app/sync/sync_state.h"
#include "scratch_dir.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr const char* OTHER = "0123456789abcdef0123456789abcdef";
constexpr const char* SELF = "fedcba9876543210fedcba9876543210";

core::sql::Db& database() {
  static core::sql::Db db = [] {
    core::sql::Db d = lexo::connect(fuzz::scratch_dir() / "lexo.db");
    d.exec(
        "INSERT INTO words(reg_no, branch_no, word) VALUES ('E0001', 1, 'apple'), ('E0002', 1, 'book');"
        "INSERT INTO tests(reg_no, branch_no, kind, done_at, result) VALUES ('E0001', 1, '単語', "
        "'2026-03-01 10:00:00', '覚えていた')");
    return d;
  }();
  return db;
}

std::string schema(core::sql::Db& db) {
  std::string out;
  for (auto st = db.prepare("SELECT type, name, sql FROM sqlite_master ORDER BY name"); st.step();)
    out += st.text(0) + st.text(1) + st.text(2);
  return out;
}

int64_t count(core::sql::Db& db, const char* sql) {
  auto st = db.prepare(sql);
  st.step();
  return st.integer(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  core::sql::Db& db = database();
  static const std::string before = schema(db);
  const fs::path root = fuzz::scratch_dir() / "sync" / lexo::SYNC_SUBFOLDER;
  fs::create_directories(root / OTHER);
  const fs::path file = root / OTHER / lexo::journal_file_name(false, 1);
  gzFile gz = gzopen(file.c_str(), "wb1");
  if (size) gzwrite(gz, data, static_cast<unsigned>(size));
  gzclose(gz);

  db.exec("BEGIN IMMEDIATE");
  constexpr int64_t NOW_MS = 1772330400000;
  lexo::Hlc hlc(SELF, "", NOW_MS + 86400000);
  lexo::SyncState state(db, hlc, NOW_MS, NOW_MS + 86400000);
  state.assign_identities(true);
  // As a round does: this collection's own cards first, so that every card row is the state's.
  state.collect_local(true, [](const nlohmann::json&) {});
  state.settle();
  lexo::apply_other_machines(db, state, root, SELF, "2026-03-01 10:00:00", true, {});
  state.settle();
  if (schema(db) != before) std::abort();
  if (count(db, "SELECT COUNT(*) FROM (SELECT 1 FROM words GROUP BY reg_no, branch_no HAVING COUNT(*) > 1)") != 0)
    std::abort();
  db.exec("ROLLBACK");
  return 0;
}
