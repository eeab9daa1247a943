/*
 * Opens the study database and brings its tables up to date, keeps preferences, and turns page
 * input and table rows into the forms the rest uses. connect() creates what is absent and then
 * lets migrate() add the columns older files lack. The normalisers share as_number(), is_blank()
 * and truncate(), and answer unusable input with a fallback, zero or empty text instead of an
 * error.
 */
#include "lexo_app/store/db.h"

#include "core/clock.h"
#include "core/text.h"
#include "lexo_app/settings/log.h"
#include "lexo_app/store/sync_schema.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace lexo {

namespace {

constexpr const char* SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS words (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  reg_no TEXT NOT NULL,
  branch_no INTEGER NOT NULL DEFAULT 1,
  level TEXT NOT NULL DEFAULT '',
  word TEXT NOT NULL DEFAULT '',
  pos TEXT NOT NULL DEFAULT '',
  ja TEXT NOT NULL DEFAULT '',
  en TEXT NOT NULL DEFAULT '',
  ex_en TEXT NOT NULL DEFAULT '',
  ex_ja TEXT NOT NULL DEFAULT '',
  note TEXT NOT NULL DEFAULT '',
  checked INTEGER NOT NULL DEFAULT 0,
  check_count INTEGER NOT NULL DEFAULT 0,
  last_check_at TEXT NOT NULL DEFAULT '',
  created_at TEXT,
  updated_at TEXT
);
CREATE UNIQUE INDEX IF NOT EXISTS ux_words_no ON words(reg_no, branch_no);
CREATE INDEX IF NOT EXISTS ix_words_word ON words(word);
CREATE TABLE IF NOT EXISTS tests (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  reg_no TEXT NOT NULL,
  branch_no INTEGER NOT NULL DEFAULT 1,
  kind TEXT NOT NULL DEFAULT '単語',
  done_at TEXT NOT NULL,
  result TEXT NOT NULL DEFAULT '',
  seq INTEGER NOT NULL DEFAULT 1,
  mode TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS ix_tests_no ON tests(reg_no, branch_no);
CREATE INDEX IF NOT EXISTS ix_tests_at ON tests(done_at);
-- The latest result per card and kind, running numbers and undo all look up (reg_no, branch_no, kind).
CREATE INDEX IF NOT EXISTS ix_tests_key ON tests(reg_no, branch_no, kind);
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL DEFAULT '',
  updated_at TEXT
);
)sql";

// Page values arrive as texts or numbers; null (absent), empty and non-numbers give nullopt.
std::optional<double> as_number(const json& v) {
  if (v.is_number()) {
    double d = v.get<double>();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
  }
  // A JSON boolean counts as a number too: true reads as 1.
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_string()) return core::parse_decimal(v.get<std::string>());
  return std::nullopt;
}

bool is_blank(const json& v) { return v.is_null() || (v.is_string() && core::trim(v.get<std::string>()).empty()); }

// Truncation toward zero of an arbitrary finite double, clamped to long long.
long long truncate(double d) {
  d = std::trunc(d);
  // The limit lies just below 2^63, about 9.223e18, because casting a double outside the range of
  // long long is undefined. 1e19 therefore gives INT64_MAX.
  if (d >= 9.2e18) return INT64_MAX;
  if (d <= -9.2e18) return INT64_MIN;
  return static_cast<long long>(d);
}

}  // namespace

core::sql::Db connect(const std::filesystem::path& database) {
  std::string path = database.string();
  std::error_code ec;
  // Asked before the open, which creates the file and would make the answer true every time.
  bool existed = std::filesystem::exists(path, ec);
  core::sql::Db db(path, core::sql::Db::Mode::read_write_create, 5000);
  // Creating what exists already writes nothing but would wait for a writer's turn; look first.
  auto present = db.prepare(
      "SELECT COUNT(*) FROM sqlite_master WHERE name IN "
      "('words', 'ux_words_no', 'ix_words_word', 'tests', 'ix_tests_no', 'ix_tests_at', 'ix_tests_key', 'settings')");
  present.step();
  // Eight is the number of names in the query, three tables and five indexes. An object added to
  // SCHEMA must be added to both, or files that hold these eight would not get it.
  const bool complete = present.integer(0) == 8;
  // The statement has given its row but has not run to its end; the reset closes its read before
  // the writes below.
  present.reset();
  if (!complete) db.exec(SCHEMA);
  migrate(db);
  if (!existed) log_write("DB作成: " + path);
  return db;
}

namespace {

bool has_column(core::sql::Db& db, const std::string& table, const std::string& column) {
  auto info = db.prepare("PRAGMA table_info(" + table + ")");
  while (info.step())
    if (info.text(info.index("name")) == column) return true;
  return false;
}

}  // namespace

// Runs on every connect(). CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so old
// tables get new columns here, each looked for first because adding it twice is an error.
void migrate(core::sql::Db& db) {
  if (!has_column(db, "words", "level")) {
    // SQLite accepts NOT NULL on an added column only with a default other than null; rows already
    // there read as the empty text.
    db.exec("ALTER TABLE words ADD COLUMN level TEXT NOT NULL DEFAULT ''");
    log_write("words に level 列を足しました（v1.1.0）");
  }
  // The answer mode of each record; an added column with a default, so that a program that
  // knows nothing of it still reads and writes the file.
  if (!has_column(db, "tests", "mode")) {
    db.exec("ALTER TABLE tests ADD COLUMN mode TEXT NOT NULL DEFAULT ''");
    log_write("tests に mode 列を足しました");
  }
  migrate_sync(db);
}

// A value stored as empty text counts as absent and gives the fallback as well.
std::string get_pref(core::sql::Db& db, const std::string& key, const std::string& fallback) {
  auto st = db.prepare("SELECT value FROM settings WHERE key = ?");
  st.bind_all(key);
  if (st.step()) {
    std::string v = st.text(0);
    if (!v.empty()) return v;
  }
  return fallback;
}

void set_pref(core::sql::Db& db, const std::string& key, const std::string& value, const std::string& now) {
  auto st = db.prepare(
      "INSERT INTO settings(key, value, updated_at) VALUES(?, ?, ?) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at");
  st.bind_all(key, value, now);
  st.run();
}

double norm_rate(const json& v) {
  auto n = as_number(v);
  if (!n || is_blank(v)) return 0;
  // printf rounds the exact binary value, ties to even: 0.125 -> 0.12, 2.005 -> 2.00.
  char buf[64];
  // Rounding comes before the range check: 2.004 becomes 2.00 and passes, 0.494 becomes 0.49 and
  // gives 0. A huge number is cut to fit the buffer, but the digits left still read far above
  // RATE_MAX.
  std::snprintf(buf, sizeof buf, "%.2f", *n);
  double r = std::strtod(buf, nullptr);
  return (r >= RATE_MIN && r <= RATE_MAX) ? r : 0;
}

// Fractions are cut and negatives raised to zero: 2.9 gives 2, -3 gives 0. Only blank or
// unreadable input takes the fallback.
long long norm_count(const json& v, long long fallback) {
  auto n = is_blank(v) ? std::nullopt : as_number(v);
  if (!n) return fallback;
  long long c = truncate(*n);
  return c > 0 ? c : 0;
}

// The range is checked after the cut, so 20.9 gives "20" while 0.9 becomes 0 and gives the empty
// text.
std::string norm_level(const json& v) {
  auto n = is_blank(v) ? std::nullopt : as_number(v);
  if (!n) return "";
  long long l = truncate(*n);
  return (l >= LEVEL_MIN && l <= LEVEL_MAX) ? std::to_string(l) : "";
}

long long norm_new_per_day(const json& v, long long fallback) {
  auto n = is_blank(v) ? std::nullopt : as_number(v);
  // Unlike norm_count(), a fraction is refused and not cut: 20.5 gives the fallback. The range
  // check also keeps the cast below exact.
  if (!n || *n != std::trunc(*n) || *n < 0 || *n > NEW_PER_DAY_MAX) return fallback;
  return static_cast<long long>(*n);
}

json row_to_dict(const core::sql::Stmt& row) {
  json out = json::object();
  for (int i = 0, n = row.columns(); i < n; ++i) {
    std::string name = row.name(i);
    switch (row.type(i)) {
      case SQLITE_NULL: out[name] = nullptr; break;
      case SQLITE_INTEGER: out[name] = row.integer(i); break;
      case SQLITE_FLOAT: out[name] = row.real(i); break;
      default: out[name] = row.text(i); break;
    }
  }
  // The page gets a real boolean: a number other than zero is true, null or text is false.
  if (out.contains("checked")) out["checked"] = out["checked"].is_number() ? out["checked"].get<double>() != 0 : false;
  std::string last = out.contains("last_check_at") && out["last_check_at"].is_string()
                         ? out["last_check_at"].get<std::string>()
                         : "";
  // Sixteen characters of "YYYY-MM-DD HH:MM:SS" leave out the seconds; a null or absent time gives
  // empty text.
  out["last_check"] = core::first_chars(last, 16);
  return out;
}

std::vector<std::string> row_texts(const core::sql::Stmt& st) {
  std::vector<std::string> row;
  row.reserve(static_cast<size_t>(st.columns()));
  for (int i = 0; i < st.columns(); ++i)
    row.push_back(st.type(i) == SQLITE_INTEGER ? std::to_string(st.integer(i)) : st.text(i));
  return row;
}

void copy_database(const std::filesystem::path& from, const std::filesystem::path& to) {
  core::sql::Db source(from.string(), core::sql::Db::Mode::read_only);
  core::sql::Db target(to.string());
  sqlite3_backup* b = sqlite3_backup_init(target.raw(), "main", source.raw(), "main");
  // sqlite3_backup_init leaves its error in the target connection, so that one is asked.
  if (!b) core::sql::fail(target.raw(), sqlite3_errcode(target.raw()), "backup");
  // A step of -1 copies all remaining pages at once. Busy and locked are tried again every 50 ms
  // without limit; any other code ends the loop.
  int rc;
  while ((rc = sqlite3_backup_step(b, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(50);
  // Releases the backup handle on failure too, so it comes before the result is judged.
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) core::sql::fail(target.raw(), rc, "backup");
}

}  // namespace lexo
