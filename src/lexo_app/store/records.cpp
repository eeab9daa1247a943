// Statements on the test records.
#include "lexo_app/store/records.h"

#include "core/text.h"
#include "lexo_app/store/db.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

namespace lexo {

namespace {

auto key_tie(const std::string& reg_no, const int64_t& branch_no, const std::string& kind) {
  return std::tie(reg_no, branch_no, kind);
}

// The WHERE clause of the log, built from fixed fragments; the values are bound.
struct LogWhere {
  std::string sql;
  std::vector<std::string> values;

  explicit LogWhere(const LogRange& r) {
    std::vector<std::string> parts;
    if (!r.kind.empty()) {
      parts.push_back("t.kind = ?");
      values.push_back(r.kind);
    }
    if (!r.from.empty()) {
      parts.push_back("t.done_at >= ?");
      values.push_back(r.from + " 00:00:00");
    }
    if (!r.to.empty()) {
      parts.push_back("t.done_at <= ?");
      values.push_back(r.to + " 23:59:59");
    }
    if (!parts.empty()) sql = " WHERE " + core::join(parts, " AND ");
  }

  int bind(core::sql::Stmt& st) const {
    int i = 0;
    for (const auto& v : values) st.bind(++i, v);
    return i;
  }
};

std::vector<std::pair<std::string, int64_t>> counted(core::sql::Stmt& st) {
  std::vector<std::pair<std::string, int64_t>> out;
  while (st.step()) out.emplace_back(st.text(0), st.integer(1));
  return out;
}

}  // namespace

void LatestResults::put(const std::string& reg_no, int64_t branch_no, const std::string& kind, Latest latest) {
  entries_.push_back(Entry{reg_no, branch_no, kind, std::move(latest)});
}

void LatestResults::seal() {
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    return key_tie(a.reg_no, a.branch_no, a.kind) < key_tie(b.reg_no, b.branch_no, b.kind);
  });
}

const Latest* LatestResults::find(const std::string& reg_no, int64_t branch_no, const std::string& kind) const {
  auto wanted = key_tie(reg_no, branch_no, kind);
  auto it = std::lower_bound(entries_.begin(), entries_.end(), wanted, [](const Entry& e, const auto& w) {
    return key_tie(e.reg_no, e.branch_no, e.kind) < w;
  });
  if (it == entries_.end() || key_tie(it->reg_no, it->branch_no, it->kind) != wanted) return nullptr;
  return &it->latest;
}

std::vector<LatestResults::Entry>::iterator LatestResults::position(const std::string& reg_no, int64_t branch_no,
                                                                     const std::string& kind) {
  return std::lower_bound(entries_.begin(), entries_.end(), key_tie(reg_no, branch_no, kind),
                          [](const Entry& e, const auto& w) { return key_tie(e.reg_no, e.branch_no, e.kind) < w; });
}

void LatestResults::set(const std::string& reg_no, int64_t branch_no, const std::string& kind, Latest latest) {
  auto it = position(reg_no, branch_no, kind);
  if (it != entries_.end() && key_tie(it->reg_no, it->branch_no, it->kind) == key_tie(reg_no, branch_no, kind))
    it->latest = std::move(latest);
  else
    entries_.insert(it, Entry{reg_no, branch_no, kind, std::move(latest)});
}

void LatestResults::erase(const std::string& reg_no, int64_t branch_no, const std::string& kind) {
  auto it = position(reg_no, branch_no, kind);
  if (it != entries_.end() && key_tie(it->reg_no, it->branch_no, it->kind) == key_tie(reg_no, branch_no, kind))
    entries_.erase(it);
}

std::optional<Latest> newest_record(core::sql::Db& db, const std::string& reg_no, int64_t branch_no,
                                    const std::string& kind) {
  auto st = db.prepare("SELECT result, done_at FROM tests WHERE reg_no = ? AND branch_no = ? AND kind = ? ORDER BY id");
  st.bind_all(reg_no, branch_no, kind);
  const double retention = review_retention();
  std::optional<Latest> out;
  while (st.step()) {
    if (!out) out.emplace();
    out->result = st.text(0);
    out->done_at = st.text(1);
    out->memory = next_state(out->memory, out->result, out->done_at, retention);
  }
  return out;
}

LatestResults latest_results(core::sql::Db& db) {
  // The table in its own order is one sequential read; the records of one card key and kind
  // gather in memory, in the order of adding.
  auto st = db.prepare("SELECT reg_no, branch_no, kind, result, done_at FROM tests ORDER BY id");
  const double retention = review_retention();
  struct Group {
    std::string reg_no;
    int64_t branch_no;
    std::string kind;
    Latest latest;
  };
  std::vector<Group> groups;
  std::unordered_map<std::string, size_t> group_of;
  std::string key;
  while (st.step()) {
    const std::string_view reg_no = st.text_view(0), kind = st.text_view(2);
    const int64_t branch_no = st.integer(1);
    // Length of the registration number, its text, the branch, the kind: no two keys alike.
    const size_t reg_length = reg_no.size();
    key.assign(reinterpret_cast<const char*>(&reg_length), sizeof reg_length);
    key.append(reg_no);
    key.append(reinterpret_cast<const char*>(&branch_no), sizeof branch_no);
    key.append(kind);
    const auto [at, fresh] = group_of.try_emplace(key, groups.size());
    if (fresh) groups.push_back(Group{std::string(reg_no), branch_no, std::string(kind), Latest{}});
    Latest& latest = groups[at->second].latest;
    latest.result = st.text_view(3);
    latest.done_at = st.text_view(4);
    latest.memory = next_state(latest.memory, latest.result, latest.done_at, retention);
  }
  LatestResults out;
  for (Group& g : groups) out.put(g.reg_no, g.branch_no, g.kind, std::move(g.latest));
  out.seal();
  return out;
}

std::vector<Record> card_records(core::sql::Db& db, const std::string& reg_no, int64_t branch_no, int limit) {
  auto st = db.prepare(
      "SELECT kind, done_at, result, seq FROM tests WHERE reg_no = ? AND branch_no = ? "
      "ORDER BY done_at DESC, id DESC LIMIT ?");
  st.bind_all(reg_no, branch_no, limit);
  std::vector<Record> out;
  while (st.step()) {
    Record r;
    r.reg_no = reg_no;
    r.branch_no = branch_no;
    r.kind = st.text(0);
    r.done_at = st.text(1);
    r.result = st.text(2);
    r.seq = st.integer(3);
    out.push_back(std::move(r));
  }
  return out;
}

int64_t add_record(core::sql::Db& db, const std::string& reg_no, int64_t branch_no, const std::string& kind,
                   const std::string& grade, const std::string& now) {
  // The count and the insert must see no other writer in between, or two answers share a number.
  core::sql::Transaction tx(db, true);
  auto count = db.prepare("SELECT COUNT(*) FROM tests WHERE reg_no = ? AND branch_no = ? AND kind = ?");
  count.bind_all(reg_no, branch_no, kind);
  count.step();
  int64_t seq = count.integer(0) + 1;
  auto insert = db.prepare("INSERT INTO tests(reg_no, branch_no, kind, done_at, result, seq) VALUES(?, ?, ?, ?, ?, ?)");
  insert.bind_all(reg_no, branch_no, kind, now, grade, seq).run();
  tx.commit();
  return seq;
}

std::optional<std::string> remove_newest_record(core::sql::Db& db, const std::string& reg_no, int64_t branch_no,
                                                const std::string& kind) {
  core::sql::Transaction tx(db, true);
  auto newest = db.prepare(
      "SELECT id, result FROM tests WHERE reg_no = ? AND branch_no = ? AND kind = ? ORDER BY id DESC LIMIT 1");
  newest.bind_all(reg_no, branch_no, kind);
  if (!newest.step()) return std::nullopt;
  int64_t id = newest.integer(0);
  std::string grade = newest.text(1);
  auto drop = db.prepare("DELETE FROM tests WHERE id = ?");
  drop.bind_all(id).run();
  tx.commit();
  return grade;
}

std::vector<Record> log_records(core::sql::Db& db, const LogRange& range, int64_t limit) {
  LogWhere where(range);
  auto st = db.prepare(
      "SELECT t.id, t.reg_no, t.branch_no, t.kind, t.done_at, t.result, t.seq, "
      "COALESCE(w.word, ''), COALESCE(w.ja, '') FROM tests t "
      "LEFT JOIN words w ON w.reg_no = t.reg_no AND w.branch_no = t.branch_no" +
      where.sql + " ORDER BY t.done_at DESC, t.id DESC LIMIT ?");
  st.bind(where.bind(st) + 1, limit > 0 ? limit : int64_t{-1});
  std::vector<Record> out;
  while (st.step())
    out.push_back(Record{st.integer(0), st.text(1), st.integer(2), st.text(3), st.text(4), st.text(5),
                         st.integer(6), st.text(7), st.text(8)});
  return out;
}

std::vector<std::pair<std::string, int64_t>> log_grade_counts(core::sql::Db& db, const LogRange& range) {
  LogWhere where(range);
  auto st = db.prepare("SELECT t.result, COUNT(*) FROM tests t" + where.sql + " GROUP BY t.result ORDER BY t.result");
  where.bind(st);
  return counted(st);
}

std::vector<std::pair<std::string, int64_t>> log_day_counts(core::sql::Db& db, const LogRange& range, int days) {
  LogWhere where(range);
  auto st = db.prepare("SELECT substr(t.done_at, 1, 10) AS d, COUNT(*) FROM tests t" + where.sql +
                       " GROUP BY d ORDER BY d DESC LIMIT ?");
  st.bind(where.bind(st) + 1, days);
  return counted(st);
}

int64_t clear_records(core::sql::Db& db, const std::string& kind) {
  core::sql::Transaction tx(db, true);
  std::string where = kind.empty() ? "" : " WHERE kind = ?";
  auto counter = db.prepare("SELECT COUNT(*) FROM tests" + where);
  auto drop = db.prepare("DELETE FROM tests" + where);
  if (!kind.empty()) {
    counter.bind(1, kind);
    drop.bind(1, kind);
  }
  counter.step();
  int64_t count = counter.integer(0);
  drop.run();
  tx.commit();
  return count;
}

std::vector<std::vector<std::string>> record_export_rows(core::sql::Db& db) {
  auto st = db.prepare(
      "SELECT t.reg_no, t.branch_no, t.kind, t.done_at, t.result, t.seq, COALESCE(w.word, ''), COALESCE(w.ja, '') "
      "FROM tests t LEFT JOIN words w ON w.reg_no = t.reg_no AND w.branch_no = t.branch_no "
      "ORDER BY t.done_at, t.id");
  std::vector<std::vector<std::string>> rows;
  while (st.step()) rows.push_back(row_texts(st));
  return rows;
}

}  // namespace lexo
