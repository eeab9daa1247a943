// Statements on the cards table.
#include "lexo_app/store/cards.h"

#include "core/text.h"
#include "lexo_app/store/db.h"
#include "lexo_app/store/sync_schema.h"

#include <algorithm>

namespace lexo {

namespace {

// read_card fetches these by position, so this order and its indexes 0 to 15 must change together.
constexpr const char* CARD_COLUMNS =
    "id, reg_no, branch_no, level, word, pos, ja, en, ex_en, ex_ja, note, "
    "checked, check_count, last_check_at, created_at, updated_at";
// Takes twelve parameters: the key, eight texts, and the time twice, for created_at and
// updated_at. It ends after the VALUES list so that an ON CONFLICT clause can be appended.
constexpr const char* INSERT_CARD =
    "INSERT INTO words(reg_no, branch_no, level, word, pos, ja, en, ex_en, ex_ja, note, "
    "checked, check_count, last_check_at, created_at, updated_at) "
    "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, '', ?, ?)";

// SQLite's default limit on bound parameters is 32766 (999 before 3.32); stay well below.
constexpr size_t ID_CHUNK = 500;

std::optional<std::string> nullable_text(const core::sql::Stmt& st, int col) {
  if (st.is_null(col)) return std::nullopt;
  return st.text(col);
}

Card read_card(const core::sql::Stmt& st) {
  Card c;
  c.id = st.integer(0);
  c.reg_no = st.text(1);
  c.branch_no = st.integer(2);
  c.level = st.text(3);
  c.word = st.text(4);
  c.pos = st.text(5);
  c.ja = st.text(6);
  c.en = st.text(7);
  c.ex_en = st.text(8);
  c.ex_ja = st.text(9);
  c.note = st.text(10);
  c.checked = st.integer(11) != 0;
  c.check_count = st.integer(12);
  c.last_check_at = st.text(13);
  c.created_at = nullable_text(st, 14);
  c.updated_at = nullable_text(st, 15);
  return c;
}

}  // namespace

bool reg_no_fits(std::string_view reg_no) {
  // A UTF-8 text never has more characters than bytes, so a short one needs no counting. 32
  // characters of three bytes each are 96 bytes and still fit.
  return reg_no.size() <= REG_NO_MAX || core::char_count(reg_no) <= REG_NO_MAX;
}

std::vector<Card> load_cards(core::sql::Db& db) {
  // Counting first costs a walk over the smallest index; growing tens of megabytes of cards
  // by doubling touches every page twice and copies every card.
  auto count = db.prepare("SELECT COUNT(*) FROM words");
  count.step();
  auto st = db.prepare(std::string("SELECT ") + CARD_COLUMNS + " FROM words ORDER BY reg_no, branch_no");
  std::vector<Card> cards;
  // Only a capacity hint: if the number of rows changes between the two queries, the vector still
  // holds what the second one returns.
  cards.reserve(static_cast<size_t>(count.integer(0)));
  while (st.step()) cards.push_back(read_card(st));
  return cards;
}

std::optional<Card> load_card(core::sql::Db& db, int64_t id) {
  auto st = db.prepare(std::string("SELECT ") + CARD_COLUMNS + " FROM words WHERE id = ?");
  st.bind_all(id);
  if (!st.step()) return std::nullopt;
  return read_card(st);
}

bool any_card(core::sql::Db& db) { return db.prepare("SELECT 1 FROM words LIMIT 1").step(); }

std::vector<std::string> distinct_reg_nos(core::sql::Db& db) {
  std::vector<std::string> out;
  auto st = db.prepare("SELECT DISTINCT reg_no FROM words ORDER BY reg_no");
  while (st.step()) out.push_back(st.text(0));
  return out;
}

std::optional<int64_t> card_id(core::sql::Db& db, const std::string& reg_no, int64_t branch_no) {
  auto st = db.prepare("SELECT id FROM words WHERE reg_no = ? AND branch_no = ?");
  st.bind_all(reg_no, branch_no);
  // The key pair is unique, as ON CONFLICT on these two columns requires, so the first row is the
  // only one.
  if (!st.step()) return std::nullopt;
  return st.integer(0);
}

int64_t insert_card(core::sql::Db& db, const std::string& reg_no, int64_t branch_no, const CardTexts& t,
                    const std::string& now) {
  auto st = db.prepare(INSERT_CARD);
  st.bind_all(reg_no, branch_no, t.level, t.word, t.pos, t.ja, t.en, t.ex_en, t.ex_ja, t.note, now, now).run();
  return db.last_insert_id();
}

void update_card(core::sql::Db& db, int64_t id, const std::string& reg_no, int64_t branch_no, const CardTexts& t,
                 const std::string& now) {
  // Writes words alone. Records in tests are matched by reg_no and branch_no, not by id, so a
  // caller that changes the key has to consider them too.
  auto st = db.prepare(
      "UPDATE words SET reg_no = ?, branch_no = ?, level = ?, word = ?, pos = ?, ja = ?, en = ?, "
      "ex_en = ?, ex_ja = ?, note = ?, updated_at = ? WHERE id = ?");
  st.bind_all(reg_no, branch_no, t.level, t.word, t.pos, t.ja, t.en, t.ex_en, t.ex_ja, t.note, now, id).run();
}

void delete_cards(core::sql::Db& db, const std::vector<int64_t>& ids) {
  auto drop_tests = db.prepare("DELETE FROM tests WHERE reg_no = ? AND branch_no = ?");
  // 1200 ids are handled as 500, 500 and 200. An empty list touches nothing.
  for (size_t start = 0; start < ids.size(); start += ID_CHUNK) {
    size_t n = std::min(ID_CHUNK, ids.size() - start);
    std::string marks;
    // Three ids give "?,?,?"; the ids themselves are bound, never pasted into the SQL.
    for (size_t i = 0; i < n; ++i) marks += i ? ",?" : "?";
    auto keys = db.prepare("SELECT reg_no, branch_no FROM words WHERE id IN (" + marks + ")");
    auto drop_words = db.prepare("DELETE FROM words WHERE id IN (" + marks + ")");
    for (size_t i = 0; i < n; ++i) {
      keys.bind(static_cast<int>(i + 1), ids[start + i]);
      drop_words.bind(static_cast<int>(i + 1), ids[start + i]);
    }
    // The test records must go before the cards: their keys are read from words, and once the
    // cards are deleted nothing would lead to them.
    while (keys.step()) {
      drop_tests.reset();
      drop_tests.bind_all(keys.text(0), keys.integer(1)).run();
    }
    drop_words.run();
  }
}

void set_checked(core::sql::Db& db, int64_t id, bool on, const std::string& now) {
  if (on) {
    // The count is raised inside the SQL, even for a card that is already checked: 3 becomes 4. An
    // id without a card changes nothing.
    auto st = db.prepare(
        "UPDATE words SET checked = 1, check_count = check_count + 1, last_check_at = ?, updated_at = ? WHERE id = ?");
    st.bind_all(now, now, id).run();
  } else {
    auto st = db.prepare("UPDATE words SET checked = 0, updated_at = ? WHERE id = ?");
    st.bind_all(now, id).run();
  }
}

int64_t clear_all_checks(core::sql::Db& db, const std::string& now) {
  // Counting and clearing share one transaction, so the returned number is that of the cards the
  // update unchecks.
  core::sql::Transaction tx(db, true);
  auto count_st = db.prepare("SELECT COUNT(*) FROM words WHERE checked = 1");
  count_st.step();
  int64_t count = count_st.integer(0);
  auto st = db.prepare("UPDATE words SET checked = 0, updated_at = ? WHERE checked = 1");
  st.bind_all(now).run();
  tx.commit();
  return count;
}

namespace {

// excluded is the row the INSERT tried to add. The check mark, its count and time, and created_at
// are not named, so an existing card keeps them. Equal texts are written again too, which moves
// updated_at.
constexpr const char* UPSERT_TEXTS =
    " ON CONFLICT(reg_no, branch_no) DO UPDATE SET level = excluded.level, word = excluded.word, "
    "pos = excluded.pos, ja = excluded.ja, en = excluded.en, ex_en = excluded.ex_en, ex_ja = excluded.ex_ja, "
    "note = excluded.note, updated_at = excluded.updated_at";
constexpr const char* UPSERT_NOTHING = " ON CONFLICT(reg_no, branch_no) DO NOTHING";

// A statement that fails is backed out whole by SQLite unless it fails halfway with FAIL or
// ROLLBACK: only a trigger (RAISE) or a conflict clause in the table's definition can do that.
// The sync capture's own triggers only note the row and never raise.
bool rows_can_fail_halfway(core::sql::Db& db) {
  // The search for CONFLICT matches the word anywhere in the table's SQL, so it errs towards the
  // guarded way. Temporary triggers are listed in a schema table of their own, hence the second
  // SELECT.
  auto st = db.prepare(
      std::string("SELECT 1 FROM sqlite_master WHERE tbl_name = 'words' COLLATE NOCASE "
                  "AND ((type = 'trigger' AND name NOT IN ") +
      SYNC_CARD_TRIGGERS +
      ") OR (type = 'table' AND sql LIKE '%CONFLICT%')) "
      "UNION ALL SELECT 1 FROM sqlite_temp_master WHERE tbl_name = 'words' COLLATE NOCASE AND type = 'trigger'");
  return st.step();
}

// Where the cards' id sequence stands; 0, as good as no entry, before any card was added.
int64_t card_sequence(core::sql::Db& db) {
  // SQLite keeps this table only in databases with an AUTOINCREMENT table; without it the prepare
  // would fail.
  auto st = db.prepare("SELECT seq FROM sqlite_sequence WHERE name = 'words'");
  return st.step() ? st.integer(0) : 0;
}

// Binds the row's values from position 1 without copies: the texts stay in place until the
// statement has run.
void bind_row(core::sql::Stmt& st, std::string_view reg_no, int64_t branch_no, const CardTextViews& t,
              std::string_view now) {
  st.bind_view(1, reg_no).bind(2, branch_no);
  // The key takes positions 1 and 2, so the loop fills 3 to 12 in the order of INSERT_CARD, with
  // now listed twice for its two timestamps.
  int i = 2;
  for (std::string_view text : {t.level, t.word, t.pos, t.ja, t.en, t.ex_en, t.ex_ja, t.note, now, now})
    st.bind_view(++i, text);
}

}  // namespace

// Whether rows need guarding and where the id sequence stands are read once, here. The object
// therefore suits a single run during which neither the triggers on words change nor cards are
// added by other means. It keeps a reference to db, which must outlive it.
CardUpsertStatements::CardUpsertStatements(core::sql::Db& db)
    : db_(db),
      guarded_(rows_can_fail_halfway(db)),
      add_or_update_(db.prepare(std::string(INSERT_CARD) + UPSERT_TEXTS)),
      add_or_pass_(db.prepare(std::string(INSERT_CARD) + UPSERT_NOTHING)),
      find_(db.prepare("SELECT id FROM words WHERE reg_no = ? AND branch_no = ?")),
      insert_(db.prepare(INSERT_CARD)),
      update_(
          db.prepare("UPDATE words SET level = ?, word = ?, pos = ?, ja = ?, en = ?, ex_en = ?, ex_ja = ?, note = ?, "
                     "updated_at = ? WHERE id = ?")),
      savepoint_(db.prepare("SAVEPOINT csv_row")),
      release_(db.prepare("RELEASE csv_row")),
      rollback_(db.prepare("ROLLBACK TO csv_row")),
      restore_sequence_(db.prepare("UPDATE sqlite_sequence SET seq = ? WHERE name = 'words'")),
      sequence_(card_sequence(db)) {}

CardUpsertStatements::Outcome CardUpsertStatements::upsert(std::string_view reg_no, int64_t branch_no,
                                                           const CardTextViews& t, std::string_view now,
                                                           bool overwrite) {
  core::sql::Stmt& st = overwrite ? add_or_update_ : add_or_pass_;
  // A call that threw may have left the statement unfinished, and SQLite refuses to bind values to
  // one that was not reset.
  st.reset();
  bind_row(st, reg_no, branch_no, t, now);
  // Only an insert sets the last row id; an update or nothing done leaves this 0 (ids start at 1).
  sqlite3_set_last_insert_rowid(db_.raw(), 0);
  st.run();
  st.reset();
  // Must be worked out before restore_sequence_ runs, since that update replaces the change count.
  // A new key gives one change and, say, id 57: added. A known key gives one change and id 0 when
  // overwriting, hence updated, and no change otherwise, hence passed.
  const Outcome outcome = db_.changes() == 0          ? Outcome::passed
                          : db_.last_insert_id() != 0 ? Outcome::added
                                                      : Outcome::updated;
  if (outcome == Outcome::added) {
    sequence_ = db_.last_insert_id();
  } else {
    // The statement drew a new id before it met the card's key: the sequence gets it back, so
    // that importing the same file again leaves it where it was.
    restore_sequence_.reset();
    // With the sequence at 40, a row that finds its card may move it to 41; writing 40 back lets
    // the next new card have 41.
    restore_sequence_.bind(1, sequence_).run();
  }
  return outcome;
}

// A guarded row runs begin_row, find, then insert or update_texts, and ends with keep_row or,
// after a failure, drop_row. Without that ending the next begin_row would nest a second savepoint
// of the same name inside the first.
void CardUpsertStatements::begin_row() {
  savepoint_.reset();
  savepoint_.run();
}

void CardUpsertStatements::keep_row() {
  release_.reset();
  release_.run();
}

void CardUpsertStatements::drop_row() {
  // The statement that failed may still be open, so each one the row can have used is reset before
  // the rollback.
  find_.reset();
  insert_.reset();
  update_.reset();
  rollback_.reset();
  rollback_.run();
  // ROLLBACK TO undoes the changes but leaves the savepoint itself open; RELEASE removes it.
  release_.reset();
  release_.run();
}

std::optional<int64_t> CardUpsertStatements::find(std::string_view reg_no, int64_t branch_no) {
  find_.reset();
  find_.bind_view(1, reg_no).bind(2, branch_no);
  std::optional<int64_t> id;
  if (find_.step()) id = find_.integer(0);
  // Ends the read before the row is written; the id has been copied out by then.
  find_.reset();
  return id;
}

// A plain insert that fails on an existing key, so find has to come first. It does not advance
// sequence_, which only upsert maintains, so one run should keep to one of the two ways.
void CardUpsertStatements::insert(std::string_view reg_no, int64_t branch_no, const CardTextViews& t,
                                  std::string_view now) {
  insert_.reset();
  bind_row(insert_, reg_no, branch_no, t, now);
  insert_.run();
  insert_.reset();
}

void CardUpsertStatements::update_texts(int64_t id, const CardTextViews& t, std::string_view now) {
  update_.reset();
  // Positions 1 to 8 take the texts, 9 the time and 10 the id, matching the order in update_.
  int i = 0;
  for (std::string_view text : {t.level, t.word, t.pos, t.ja, t.en, t.ex_en, t.ex_ja, t.note, now})
    update_.bind_view(++i, text);
  update_.bind(++i, id).run();
  update_.reset();
}

std::vector<std::vector<std::string>> card_export_rows(core::sql::Db& db) {
  std::vector<std::vector<std::string>> rows;
  // The order of these columns is the order of the fields in each exported row. The check count
  // and last check time are included, the check mark itself is not.
  auto st = db.prepare(
      "SELECT reg_no, branch_no, level, word, pos, ja, en, ex_en, ex_ja, note, check_count, last_check_at "
      "FROM words ORDER BY reg_no, branch_no");
  while (st.step()) rows.push_back(row_texts(st));
  return rows;
}

}  // namespace lexo
