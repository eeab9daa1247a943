/*
 * Keeps the test records in the tests table: adds a graded answer, deletes the newest one of a
 * card and kind, lists the log with its counts, and clears records by kind. Each call opens its
 * own connection, and the calls that write do their reading and writing inside one transaction,
 * which takes effect at its commit. The log's three queries share a single filter, so rows, grade
 * counts and day counts describe the same range.
 */
#include "lexo_app/study/test_records.h"
#include "core/fill.h"

#include "core/clock.h"
#include "core/text.h"
#include "core/json_value.h"
#include "lexo_app/store/db.h"
#include "lexo_app/settings/log.h"

#include <algorithm>

namespace lexo {

namespace {

constexpr const char* MSG_BAD_GRADE = "記憶レベルが正しくありません: ";
constexpr const char* MSG_UNDONE = "「%s」を取り消しました";
constexpr const char* MSG_NOTHING_TO_UNDO = "取り消せる記録がありません";
constexpr const char* MSG_CLEARED = "テスト記録を %d 件消しました";
constexpr const char* LOG_CLEARED = "テスト記録を %d 件消しました（種別=%s）";
constexpr const char* ALL_KINDS = "ぜんぶ";
constexpr int DAYS_SHOWN = 14;

// Absent, empty and 0 all mean the first branch.
int64_t branch_of(const json& v) {
  int64_t b = core::json_whole(v, "branch_no", 1);
  return b == 0 ? 1 : b;
}

// The WHERE clause of the log, built from fixed fragments; the values are bound.
struct LogFilter {
  std::string where;
  std::vector<std::string> values;

  // Each fragment and its value are added together, so the placeholders and the values keep the
  // same order. An empty argument adds neither.
  LogFilter(const std::string& kind, const std::string& from, const std::string& to) {
    std::vector<std::string> parts;
    if (!kind.empty()) {
      parts.push_back("t.kind = ?");
      values.push_back(kind);
    }
    if (!from.empty()) {
      parts.push_back("t.done_at >= ?");
      // done_at is compared as text, which works because its form runs from year down to second.
      // The added times make both ends inclusive: the first day counts from midnight and the last
      // up to 23:59:59.
      values.push_back(from + " 00:00:00");
    }
    if (!to.empty()) {
      parts.push_back("t.done_at <= ?");
      values.push_back(to + " 23:59:59");
    }
    // Kind and start date together give " WHERE t.kind = ? AND t.done_at >= ?". With no conditions
    // the clause stays empty, so it can be appended to any query that names the table t.
    if (!parts.empty()) where = " WHERE " + core::join(parts, " AND ");
  }

  // Binds from position 1 and returns the last position used, so a caller can bind its own value
  // right after: two values put a LIMIT at 3, none puts it at 1.
  int bind(core::sql::Stmt& st) const {
    int i = 0;
    for (const auto& v : values) st.bind(++i, v);
    return i;
  }
};


}  // namespace

json test_answer(const json& reg_no, const json& branch_no, const json& kind, const json& result) {
  std::string grade = core::json_text(result);
  // Checked before connecting, so an unknown grade neither opens the database nor takes a number.
  if (std::find(LEVELS.begin(), LEVELS.end(), grade) == LEVELS.end())
    return json{{"ok", false}, {"message", MSG_BAD_GRADE + grade}};
  std::string reg = core::json_text(reg_no);
  std::string kind_text = core::json_text(kind);
  int64_t branch = branch_of(branch_no);

  auto db = connect();
  // The count and the insert must see no other writer in between, or two answers share a number.
  core::sql::Transaction tx(db, true);
  auto count = db.prepare("SELECT COUNT(*) FROM tests WHERE reg_no = ? AND branch_no = ? AND kind = ?");
  count.bind_all(reg, branch, kind_text);
  count.step();
  // Numbers run per card, branch and kind: three stored records make this one 4. After an undo the
  // count is one lower, and the next answer gets the freed number again.
  int64_t seq = count.integer(0) + 1;
  auto insert = db.prepare("INSERT INTO tests(reg_no, branch_no, kind, done_at, result, seq) VALUES(?, ?, ?, ?, ?, ?)");
  insert.bind_all(reg, branch, kind_text, core::now_s(), grade, seq).run();
  // The reply with the new number is built only once the row is committed.
  tx.commit();
  return json{{"ok", true}, {"seq", seq}, {"result", grade}};
}

json test_undo(const json& reg_no, const json& branch_no, const json& kind) {
  std::string reg = core::json_text(reg_no);
  std::string kind_text = core::json_text(kind);
  int64_t branch = branch_of(branch_no);

  auto db = connect();
  core::sql::Transaction tx(db, true);
  // Newest means the highest id, not the latest done_at, so a clock that was set back does not
  // change which record is taken.
  auto newest = db.prepare(
      "SELECT id, result FROM tests WHERE reg_no = ? AND branch_no = ? AND kind = ? ORDER BY id DESC LIMIT 1");
  newest.bind_all(reg, branch, kind_text);
  // Leaves without a commit; nothing has been changed at this point.
  if (!newest.step()) return json{{"ok", false}, {"message", MSG_NOTHING_TO_UNDO}};
  int64_t id = newest.integer(0);
  // Read before the delete, because the message names the grade that was taken back.
  std::string grade = newest.text(1);
  auto drop = db.prepare("DELETE FROM tests WHERE id = ?");
  drop.bind_all(id).run();
  tx.commit();
  return json{{"ok", true}, {"message", core::fill(MSG_UNDONE, {grade})}};
}

json test_log(const json& kind, const json& d_from, const json& d_to, const json& limit) {
  int64_t max_rows = core::json_whole(limit, "limit");
  LogFilter filter(core::json_text(kind), core::json_text(d_from), core::json_text(d_to));

  json rows = json::array();
  json counts = json::object();
  // Seeds every level with 0, as the grouped query returns no line for a grade without records.
  for (const auto& l : LEVELS) counts[l] = 0;
  int64_t total = 0;
  json days = json::array();
  {
    auto db = connect();
    // The left join keeps records whose word is no longer in the words table, and COALESCE turns
    // their missing texts into empty strings. The id settles the order of answers given in the
    // same second.
    auto st = db.prepare(
        "SELECT t.id, t.reg_no, t.branch_no, t.kind, t.done_at, t.result, t.seq, "
        "COALESCE(w.word, ''), COALESCE(w.ja, '') FROM tests t "
        "LEFT JOIN words w ON w.reg_no = t.reg_no AND w.branch_no = t.branch_no" +
        filter.where + " ORDER BY t.done_at DESC, t.id DESC LIMIT ?");
    // The limit is bound behind the filter's values. Zero or less becomes -1, which SQLite takes
    // as no limit.
    st.bind(filter.bind(st) + 1, max_rows > 0 ? max_rows : int64_t{-1});
    while (st.step())
      rows.push_back(json{{"id", st.integer(0)},
                          {"reg_no", st.text(1)},
                          {"branch_no", st.integer(2)},
                          {"kind", st.text(3)},
                          {"done_at", st.text(4)},
                          {"result", st.text(5)},
                          {"seq", st.integer(6)},
                          {"word", st.text(7)},
                          {"ja", st.text(8)}});

    // Has no LIMIT, so the counts and the total cover the whole range however few rows are listed
    // above.
    auto per_grade = db.prepare("SELECT t.result, COUNT(*) FROM tests t" + filter.where +
                                " GROUP BY t.result ORDER BY t.result");
    // Every statement has its own placeholders, so the filter is bound anew for each query.
    filter.bind(per_grade);
    while (per_grade.step()) {
      counts[per_grade.text(0)] = per_grade.integer(1);
      total += per_grade.integer(1);
    }

    // The first ten characters of done_at are its date. The newest DAYS_SHOWN days that have
    // records are returned, latest first; days without any are absent rather than 0.
    auto per_day = db.prepare("SELECT substr(t.done_at, 1, 10) AS d, COUNT(*) FROM tests t" + filter.where +
                              " GROUP BY d ORDER BY d DESC LIMIT ?");
    per_day.bind(filter.bind(per_day) + 1, DAYS_SHOWN);
    while (per_day.step()) days.push_back(json{{"d", per_day.text(0)}, {"c", per_day.integer(1)}});
  }
  json levels = json::array();
  for (const auto& l : LEVELS) levels.push_back(l);
  return json{{"rows", std::move(rows)}, {"counts", std::move(counts)}, {"total", total},
              {"days", std::move(days)},  {"levels", std::move(levels)}};
}

json clear_tests(const json& kind) {
  std::string kind_text = core::json_text(kind);
  int64_t count = 0;
  {
    auto db = connect();
    core::sql::Transaction tx(db, true);
    // The same condition serves the count and the delete, so the number reported is the number
    // removed. An empty kind drops the condition and clears the whole table.
    std::string where = kind_text.empty() ? "" : " WHERE kind = ?";
    auto counter = db.prepare("SELECT COUNT(*) FROM tests" + where);
    auto drop = db.prepare("DELETE FROM tests" + where);
    if (!kind_text.empty()) {
      counter.bind(1, kind_text);
      drop.bind(1, kind_text);
    }
    // Has to run before the delete, or it would count what is left instead of what is removed.
    counter.step();
    count = counter.integer(0);
    drop.run();
    tx.commit();
  }
  // Logged after the commit, so the log does not report a clearing that failed. The count fills
  // the first placeholder and the kind the second.
  log_write(core::fill(LOG_CLEARED, {std::to_string(count), kind_text.empty() ? ALL_KINDS : kind_text}));
  return json{{"ok", true}, {"count", count}, {"message", core::fill(MSG_CLEARED, {std::to_string(count)})}};
}

}  // namespace lexo
