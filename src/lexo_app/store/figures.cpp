// Counts over the cards and the test records.
#include "lexo_app/store/figures.h"

namespace lexo {

namespace {

// An aggregate without GROUP BY returns one row even for an empty table, so the step is not
// checked.
int64_t count_of(core::sql::Db& db, const char* sql) {
  auto st = db.prepare(sql);
  st.step();
  return st.integer(0);
}

// MIN and MAX over no rows give a single NULL, which becomes empty text here.
std::string text_of(core::sql::Db& db, const char* sql) {
  auto st = db.prepare(sql);
  return st.step() && !st.is_null(0) ? st.text(0) : std::string();
}

Counts grouped(core::sql::Db& db, const char* sql) {
  Counts out;
  auto st = db.prepare(sql);
  while (st.step()) out.emplace_back(st.text(0), st.integer(1));
  return out;
}

}  // namespace

int64_t card_count(core::sql::Db& db) { return count_of(db, "SELECT COUNT(*) FROM words"); }
int64_t record_count(core::sql::Db& db) { return count_of(db, "SELECT COUNT(*) FROM tests"); }

Figures figures(core::sql::Db& db, const std::string& day) {
  Figures f;
  f.cards = card_count(db);
  f.checked = count_of(db, "SELECT COUNT(*) FROM words WHERE checked = 1");
  f.reg_nos = count_of(db, "SELECT COUNT(DISTINCT reg_no) FROM words");
  // The cast sorts by number, so 2 comes before 10; the empty level casts to 0 and leads the
  // numbered ones.
  f.cards_per_level = grouped(
      db, "SELECT level, COUNT(*) FROM words GROUP BY level ORDER BY CAST(level AS INTEGER), level");
  f.with_example = count_of(db, "SELECT COUNT(*) FROM words WHERE ex_en <> '' OR ex_ja <> ''");
  f.records = record_count(db);
  // The stored form "YYYY-MM-DD HH:MM:SS" sorts as text in order of time, so MIN and MAX find the
  // earliest and latest.
  f.first_record = text_of(db, "SELECT MIN(done_at) FROM tests");
  f.last_record = text_of(db, "SELECT MAX(done_at) FROM tests");
  f.records_per_kind = grouped(db, "SELECT kind, COUNT(*) FROM tests GROUP BY kind ORDER BY kind");
  f.records_per_grade = grouped(db, "SELECT result, COUNT(*) FROM tests GROUP BY result ORDER BY result");
  // Compares the first ten characters, the date part, so `day` must be written YYYY-MM-DD.
  auto today = db.prepare("SELECT COUNT(*) FROM tests WHERE substr(done_at, 1, 10) = ?");
  today.bind_all(day);
  today.step();
  f.records_on_day = today.integer(0);
  return f;
}

}  // namespace lexo
