/*
 * Brings a database up to the state sync needs: identity columns on the study tables, the sync
 * tables, and the triggers that note local writes. One counting query decides whether anything is
 * missing; if nothing is, no write takes place. Otherwise a single transaction adds and fills the
 * identities first, then makes their indexes, the tables and triggers, and last the columns that
 * older sync tables lack. Each step checks for its own object, so a partly upgraded database gets
 * only what it lacks.
 */
#include "lexo_app/store/sync_schema.h"

#include "lexo_app/settings/log.h"

#include <iterator>
#include <string>

namespace lexo {

namespace {

// Run as a whole on every upgrade, so each statement must bear repeating: the capture row is
// inserted only into an empty table, which keeps a switch already on. IF NOT EXISTS also means
// that editing a table or trigger here does not reach a database that already has it. A card
// inserted without a uid while capture is on is noted twice, by the insert and by the identity
// trigger's UPDATE, which fires sync_words_changed. Updates of tests are not noted, nor is the
// removal of a row whose uid is null.
constexpr const char* SYNC_SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS sync_capture (active INTEGER NOT NULL);
INSERT INTO sync_capture(active) SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM sync_capture);
-- A changed row by its id; a removed one by its identity, the row being gone.
CREATE TABLE IF NOT EXISTS sync_outbox (
  n INTEGER PRIMARY KEY,
  tbl TEXT NOT NULL,
  row_id INTEGER,
  uid TEXT
);
-- Each card's merged fields: {column: [value, clock]}, the newest clock of each kept; how often
-- each machine checked it and took a check back ({machine: [added, taken]}); the key it asks for
-- and the clock that set it, and the key it holds here (another card may hold the one it asks for).
CREATE TABLE IF NOT EXISTS sync_cards (
  uid TEXT PRIMARY KEY,
  fields TEXT NOT NULL,
  del_clock TEXT NOT NULL DEFAULT '',
  want_reg TEXT NOT NULL DEFAULT '',
  want_branch INTEGER NOT NULL DEFAULT 1,
  key_clock TEXT NOT NULL DEFAULT '',
  live INTEGER NOT NULL DEFAULT 0,
  place_reg TEXT,
  place_branch INTEGER,
  checks TEXT NOT NULL DEFAULT '{}'
);
-- Every record ever seen and whether it was taken back; the key it was given and its card;
-- origin 1 for a record another machine made. A record whose card is not live here waits in
-- `waiting` (its columns as JSON) instead of in tests, and goes there once the card lives.
CREATE TABLE IF NOT EXISTS sync_records (
  uid TEXT PRIMARY KEY,
  card TEXT NOT NULL DEFAULT '',
  reg_no TEXT NOT NULL DEFAULT '',
  branch_no INTEGER NOT NULL DEFAULT 1,
  removed INTEGER NOT NULL DEFAULT 0,
  origin INTEGER NOT NULL DEFAULT 0,
  waiting TEXT
);
CREATE INDEX IF NOT EXISTS ix_sync_records_card ON sync_records(card);
-- The files of other machines applied here, never read again.
CREATE TABLE IF NOT EXISTS sync_files (
  machine TEXT NOT NULL,
  name TEXT NOT NULL,
  seq INTEGER NOT NULL,
  applied_at TEXT NOT NULL,
  PRIMARY KEY (machine, name)
);
CREATE TABLE IF NOT EXISTS sync_machines (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL DEFAULT '',
  last_file_at TEXT NOT NULL DEFAULT ''
);
-- Files that could not be applied yet, tried again when they change (size, modification time).
CREATE TABLE IF NOT EXISTS sync_skipped (
  file TEXT PRIMARY KEY,
  reason TEXT NOT NULL,
  at TEXT NOT NULL,
  size INTEGER NOT NULL DEFAULT -1,
  mtime INTEGER NOT NULL DEFAULT -1
);
-- Changes of applied files that were refused, a row per file and reason.
CREATE TABLE IF NOT EXISTS sync_refused (
  file TEXT NOT NULL,
  reason TEXT NOT NULL,
  changes INTEGER NOT NULL,
  at TEXT NOT NULL,
  PRIMARY KEY (file, reason)
);
-- Each machine's journals up to `through` are held here through its own snapshot.
CREATE TABLE IF NOT EXISTS sync_covered (
  machine TEXT PRIMARY KEY,
  through INTEGER NOT NULL
);
-- Files that would remove many of the learner's cards or answers, held until the learner
-- decides: decision '' (asked), 'apply' or 'keep'.
CREATE TABLE IF NOT EXISTS sync_held (
  file TEXT PRIMARY KEY,
  machine TEXT NOT NULL,
  name TEXT NOT NULL,
  cards INTEGER NOT NULL,
  answers INTEGER NOT NULL,
  decision TEXT NOT NULL DEFAULT '',
  at TEXT NOT NULL
);
CREATE TRIGGER IF NOT EXISTS sync_words_added AFTER INSERT ON words
  WHEN (SELECT active FROM sync_capture) = 1
  BEGIN INSERT INTO sync_outbox(tbl, row_id) VALUES ('words', NEW.id); END;
CREATE TRIGGER IF NOT EXISTS sync_words_changed AFTER UPDATE ON words
  WHEN (SELECT active FROM sync_capture) = 1
  BEGIN INSERT INTO sync_outbox(tbl, row_id) VALUES ('words', NEW.id); END;
CREATE TRIGGER IF NOT EXISTS sync_words_removed AFTER DELETE ON words
  WHEN (SELECT active FROM sync_capture) = 1 AND OLD.uid IS NOT NULL
  BEGIN INSERT INTO sync_outbox(tbl, uid) VALUES ('words', OLD.uid); END;
CREATE TRIGGER IF NOT EXISTS sync_tests_added AFTER INSERT ON tests
  WHEN (SELECT active FROM sync_capture) = 1
  BEGIN INSERT INTO sync_outbox(tbl, row_id) VALUES ('tests', NEW.id); END;
CREATE TRIGGER IF NOT EXISTS sync_tests_removed AFTER DELETE ON tests
  WHEN (SELECT active FROM sync_capture) = 1 AND OLD.uid IS NOT NULL
  BEGIN INSERT INTO sync_outbox(tbl, uid) VALUES ('tests', OLD.uid); END;
-- While sync is on, a row has its identity from the moment it is made, whoever makes it: a
-- backup taken before the next round holds it, so restoring one never gives a card a second.
CREATE TRIGGER IF NOT EXISTS sync_words_identity AFTER INSERT ON words
  WHEN (SELECT active FROM sync_capture) = 1 AND NEW.uid IS NULL
  BEGIN UPDATE words SET uid = lower(hex(randomblob(16))) WHERE id = NEW.id; END;
CREATE TRIGGER IF NOT EXISTS sync_tests_identity AFTER INSERT ON tests
  WHEN (SELECT active FROM sync_capture) = 1 AND NEW.uid IS NULL
  BEGIN UPDATE tests SET uid = lower(hex(randomblob(16))) WHERE id = NEW.id; END;
)sql";

// The objects SYNC_SCHEMA makes; all present means nothing to do.
constexpr const char* SYNC_OBJECTS =
    "('sync_capture', 'sync_outbox', 'sync_cards', 'sync_records', 'ix_sync_records_card', 'sync_files', "
    "'sync_machines', 'sync_skipped', 'sync_words_added', 'sync_words_changed', 'sync_words_removed', "
    "'sync_tests_added', 'sync_tests_removed', 'ix_words_uid', 'ix_tests_uid', 'sync_refused', 'sync_covered', "
    "'sync_held', 'sync_words_identity', 'sync_tests_identity')";
// Must equal the number of names in SYNC_OBJECTS: 18 from SYNC_SCHEMA and the two uid indexes that
// migrate_sync makes itself. A new object has to be added to both, or databases already complete
// by the old count return early and never get it.
constexpr int SYNC_OBJECT_COUNT = 20;

// Columns added to the sync tables after they first shipped.
struct AddedColumn {
  const char *table, *column, *definition;
};
// Each is also in its CREATE TABLE, so a new database has them at once and only older tables are
// altered. SQLite adds a NOT NULL column only with a non-null default, hence the defaults here.
constexpr AddedColumn ADDED_COLUMNS[] = {
    {"sync_records", "origin", "INTEGER NOT NULL DEFAULT 0"}, {"sync_records", "waiting", "TEXT"},
    {"sync_cards", "checks", "TEXT NOT NULL DEFAULT '{}'"},   {"sync_skipped", "size", "INTEGER NOT NULL DEFAULT -1"},
    {"sync_skipped", "mtime", "INTEGER NOT NULL DEFAULT -1"},
};

// False for a missing table too, as table_info then gives no rows. The table name is joined into
// the SQL text, so pass only fixed names.
bool has_column(core::sql::Db& db, const char* table, const char* column) {
  auto info = db.prepare(std::string("PRAGMA table_info(") + table + ")");
  while (info.step())
    if (info.text(info.index("name")) == column) return true;
  return false;
}

}  // namespace

void migrate_sync(core::sql::Db& db) {
  // The objects, and the columns added since.
  std::string count = std::string("SELECT (SELECT COUNT(*) FROM sqlite_master WHERE name IN ") + SYNC_OBJECTS + ")";
  // Each column adds 1 when present and 0 when it or its table is missing, so one number covers
  // objects and columns.
  for (const auto& c : ADDED_COLUMNS)
    count += std::string(" + (SELECT COUNT(*) FROM pragma_table_info('") + c.table + "') WHERE name = '" + c.column +
             "')";
  auto present = db.prepare(count);
  present.step();
  // 20 objects and 5 columns make 25. The uid columns are not counted themselves: their indexes
  // cannot exist without them.
  if (present.integer(0) == SYNC_OBJECT_COUNT + static_cast<int64_t>(std::size(ADDED_COLUMNS))) return;
  // The count was stepped but not run to its end; the reset ends its read before the schema
  // changes.
  present.reset();
  core::sql::Transaction t(db, true);
  // The fill runs only when the column is new, so identities once given are not rewritten. It
  // comes before the triggers are made, so on a first upgrade it is not noted as a change to every
  // card. Card 12, branch 1 becomes k:12/1.
  if (!has_column(db, "words", "uid")) {
    db.exec("ALTER TABLE words ADD COLUMN uid TEXT");
    db.exec(std::string("UPDATE words SET uid = ") + OLD_CARD_UID_SQL);
    log_write("words に uid 列を足しました");
  }
  // The local id is part of a record's identity, so two records of one card with the same kind and
  // time still differ.
  if (!has_column(db, "tests", "uid")) {
    db.exec("ALTER TABLE tests ADD COLUMN uid TEXT");
    db.exec(std::string("UPDATE tests SET uid = ") + OLD_RECORD_UID_SQL);
    log_write("tests に uid 列を足しました");
  }
  // A separate index because SQLite cannot add a UNIQUE column to an existing table. Null uids do
  // not clash, so rows made while capture is off may go without one; two equal identities would
  // make this fail.
  db.exec("CREATE UNIQUE INDEX IF NOT EXISTS ix_words_uid ON words(uid)");
  db.exec("CREATE UNIQUE INDEX IF NOT EXISTS ix_tests_uid ON tests(uid)");
  db.exec(SYNC_SCHEMA);
  // After the schema, since ALTER TABLE needs the tables to exist.
  for (const auto& c : ADDED_COLUMNS)
    if (!has_column(db, c.table, c.column))
      db.exec(std::string("ALTER TABLE ") + c.table + " ADD COLUMN " + c.column + " " + c.definition);
  t.commit();
}

}  // namespace lexo
