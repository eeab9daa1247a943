// Statements on the test records.
#include "lexo_app/store/records.h"

#include "core/text.h"
#include "lexo_app/store/db.h"

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>
#include <unordered_set>

namespace lexo {

namespace {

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
    if (r.mode) {
      parts.push_back("t.mode = ?");
      values.push_back(*r.mode);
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

std::optional<Latest> newest_record(core::sql::Db& db, const std::string& reg_no, int64_t branch_no,
                                    const std::string& kind, double retention, const MemoryParams& w) {
  auto st = db.prepare("SELECT result, done_at FROM tests WHERE reg_no = ? AND branch_no = ? AND kind = ? ORDER BY id");
  st.bind_all(reg_no, branch_no, kind);
  std::optional<Latest> out;
  while (st.step()) {
    if (!out) out.emplace();
    out->result = st.text(0);
    out->done_at = st.text(1);
    out->memory = next_state(out->memory, out->result, out->done_at, retention, w);
    out->memory_made = true;
    out->lapses.newer(out->result);
  }
  return out;
}

LatestResults latest_results(core::sql::Db& db, double retention, const MemoryParams& w) {
  // The table in its own order is one sequential read into one block of text. Sorting small
  // row handles by card key and kind, then order of adding, groups the records; a hash table
  // of the keys costs several cache misses per record, more than the model itself.
  auto st = db.prepare("SELECT reg_no, branch_no, kind, result, done_at FROM tests ORDER BY id");
  struct Row {
    uint64_t hash;  // of the key, so that most comparisons are of one integer
    size_t text;    // where reg_no, kind, result and done_at follow each other in `texts`
    int64_t branch_no;
    uint32_t reg_len, kind_len, result_len, done_len;
    uint32_t seq;  // order of adding
  };
  std::string texts;
  std::vector<Row> rows;
  const auto field = [&](const Row& r, size_t skip, uint32_t len) {
    return std::string_view(texts).substr(r.text + skip, len);
  };
  const auto reg_of = [&](const Row& r) { return field(r, 0, r.reg_len); };
  const auto kind_of = [&](const Row& r) { return field(r, r.reg_len, r.kind_len); };
  const auto result_of = [&](const Row& r) { return field(r, size_t{r.reg_len} + r.kind_len, r.result_len); };
  const auto done_of = [&](const Row& r) {
    return field(r, size_t{r.reg_len} + r.kind_len + r.result_len, r.done_len);
  };
  while (st.step()) {
    const std::string_view reg_no = st.text_view(0), kind = st.text_view(2);
    const std::string_view result = st.text_view(3), done_at = st.text_view(4);
    const int64_t branch_no = st.integer(1);
    const uint64_t hash = std::hash<std::string_view>{}(reg_no) ^
                          (std::hash<std::string_view>{}(kind)*0x9E3779B97F4A7C15ull) ^
                          (static_cast<uint64_t>(branch_no) * 0xC2B2AE3D27D4EB4Full);
    rows.push_back(Row{hash, texts.size(), branch_no, static_cast<uint32_t>(reg_no.size()),
                       static_cast<uint32_t>(kind.size()), static_cast<uint32_t>(result.size()),
                       static_cast<uint32_t>(done_at.size()), static_cast<uint32_t>(rows.size())});
    texts.append(reg_no).append(kind).append(result).append(done_at);
  }
  const auto same_key = [&](const Row& a, const Row& b) {
    return a.hash == b.hash && a.branch_no == b.branch_no && reg_of(a) == reg_of(b) && kind_of(a) == kind_of(b);
  };
  std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
    if (a.hash != b.hash) return a.hash < b.hash;
    if (!same_key(a, b))
      return std::make_tuple(a.branch_no, reg_of(a), kind_of(a)) < std::make_tuple(b.branch_no, reg_of(b), kind_of(b));
    return a.seq < b.seq;
  });
  LatestResults out;
  std::optional<MemoryState> memory;
  Lapses lapses;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    if (i > 0 && !same_key(rows[i - 1], r)) {
      memory.reset();
      lapses = {};
    }
    memory = next_state(memory, result_of(r), done_of(r), retention, w);
    lapses.newer(result_of(r));
    if (i + 1 == rows.size() || !same_key(r, rows[i + 1]))
      out.set(reg_of(r), r.branch_no, kind_of(r),
              Latest{std::string(result_of(r)), std::string(done_of(r)), memory, true, lapses});
  }
  return out;
}

LatestResults newest_results(core::sql::Db& db, size_t expected_keys) {
  // The table from its end, the first record of each key kept: the keys alone are a few
  // megabytes, where keeping every record to sort them took tens, and the older records of a
  // key cost one lookup each, their texts never copied.
  auto st = db.prepare("SELECT reg_no, branch_no, kind, result, done_at FROM tests ORDER BY id DESC");
  LatestResults out;
  out.reserve(expected_keys);
  // Rows in batches, their keys copied out: the slots of a batch are asked for while it is
  // read, its keys while the batch before is looked up, so that waiting on memory overlaps.
  constexpr size_t BATCH = 32;
  struct Row {
    uint64_t hash;
    int64_t branch_no;
    size_t at;  // reg_no, kind, result and done_at follow each other in the batch's texts
    uint32_t reg_len, kind_len, result_len, done_len;
  };
  struct Batch {
    std::vector<Row> rows;
    std::string texts;
  };
  Batch reading, looking;
  const auto look_up = [&out](const Batch& b) {
    const std::string_view all(b.texts);
    for (const Row& r : b.rows) {
      const size_t kind_at = r.at + r.reg_len, result_at = kind_at + r.kind_len, done_at = result_at + r.result_len;
      const auto [latest, added] = out.place(r.hash, all.substr(r.at, r.reg_len), r.branch_no,
                                             all.substr(kind_at, r.kind_len));
      if (added) {
        latest->result = all.substr(result_at, r.result_len);
        latest->done_at = all.substr(done_at, r.done_len);
      }
      latest->lapses.older(all.substr(result_at, r.result_len));
    }
  };
  for (bool more = true; more;) {
    reading.rows.clear();
    reading.texts.clear();
    while (reading.rows.size() < BATCH && (more = st.step())) {
      const std::string_view reg_no = st.text_view(0), kind = st.text_view(2);
      const std::string_view result = st.text_view(3), done_at = st.text_view(4);
      const int64_t branch_no = st.integer(1);
      const uint64_t hash = LatestResults::hash_of(reg_no, branch_no, kind);
      out.prefetch(hash);
      reading.rows.push_back(Row{hash, branch_no, reading.texts.size(), static_cast<uint32_t>(reg_no.size()),
                                 static_cast<uint32_t>(kind.size()), static_cast<uint32_t>(result.size()),
                                 static_cast<uint32_t>(done_at.size())});
      reading.texts.append(reg_no).append(kind).append(result).append(done_at);
    }
    for (const Row& r : reading.rows) out.prefetch_key(r.hash);
    // The batch before goes first: the first record of a key in this order is its newest.
    look_up(looking);
    std::swap(reading, looking);
  }
  look_up(looking);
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
                   const std::string& grade, const std::string& now, const std::string& mode) {
  // The count and the insert must see no other writer in between, or two answers share a number.
  core::sql::Transaction tx(db, true);
  auto count = db.prepare("SELECT COUNT(*) FROM tests WHERE reg_no = ? AND branch_no = ? AND kind = ?");
  count.bind_all(reg_no, branch_no, kind);
  count.step();
  int64_t seq = count.integer(0) + 1;
  auto insert = db.prepare(
      "INSERT INTO tests(reg_no, branch_no, kind, done_at, result, seq, mode) VALUES(?, ?, ?, ?, ?, ?, ?)");
  insert.bind_all(reg_no, branch_no, kind, now, grade, seq, mode).run();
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
      "COALESCE(w.word, ''), COALESCE(w.ja, ''), t.mode FROM tests t "
      "LEFT JOIN words w ON w.reg_no = t.reg_no AND w.branch_no = t.branch_no" +
      where.sql + " ORDER BY t.done_at DESC, t.id DESC LIMIT ?");
  st.bind(where.bind(st) + 1, limit > 0 ? limit : int64_t{-1});
  std::vector<Record> out;
  while (st.step())
    out.push_back(Record{st.integer(0), st.text(1), st.integer(2), st.text(3), st.text(4), st.text(5), st.integer(6),
                         st.text(7), st.text(8), st.text(9)});
  return out;
}

std::vector<ModeCount> log_mode_counts(core::sql::Db& db, const LogRange& range) {
  LogWhere where(range);
  auto st = db.prepare("SELECT t.mode, COUNT(*), SUM(t.result IN (?, ?)) FROM tests t" + where.sql +
                       " GROUP BY t.mode ORDER BY t.mode");
  st.bind_all(LEVELS[0], LEVELS[1]);
  int i = 2;
  for (const auto& v : where.values) st.bind(++i, v);
  std::vector<ModeCount> out;
  while (st.step()) out.push_back(ModeCount{st.text(0), st.integer(1), st.integer(2)});
  return out;
}

std::vector<std::pair<std::string, int64_t>> log_grade_counts(core::sql::Db& db, const LogRange& range) {
  LogWhere where(range);
  auto st = db.prepare("SELECT t.result, COUNT(*) FROM tests t" + where.sql + " GROUP BY t.result ORDER BY t.result");
  where.bind(st);
  return counted(st);
}

std::vector<ReviewCount> log_review_counts(core::sql::Db& db, const LogRange& range) {
  // One pass over the kind's records in the order of adding, as the model reads a history: a
  // card key's first known grade is its first encounter, wherever the range lies. Looking back
  // from each record in the range instead costs an index probe and a row read per record,
  // seconds for a few hundred thousand.
  auto st = db.prepare(std::string("SELECT reg_no, branch_no, kind, result, done_at FROM tests") +
                       (range.kind.empty() ? "" : " WHERE kind = ?") + " ORDER BY id");
  if (!range.kind.empty()) st.bind(1, range.kind);
  const std::string from = range.from.empty() ? "" : range.from + " 00:00:00";
  const std::string to = range.to.empty() ? "" : range.to + " 23:59:59";
  std::unordered_set<std::string> met;
  std::map<std::string, ReviewCount, std::less<>> per_kind;
  std::string key;
  while (st.step()) {
    const std::string_view result = st.text_view(3);
    if (std::find(LEVELS.begin(), LEVELS.end(), result) == LEVELS.end()) continue;
    const std::string_view reg_no = st.text_view(0), kind = st.text_view(2), done_at = st.text_view(4);
    key.assign(reg_no).append(1, '\0').append(std::to_string(st.integer(1))).append(1, '\0').append(kind);
    if (met.insert(key).second) continue;
    if ((!from.empty() && done_at < from) || (!to.empty() && done_at > to)) continue;
    auto counted = per_kind.find(kind);
    if (counted == per_kind.end()) counted = per_kind.emplace(std::string(kind), ReviewCount{std::string(kind)}).first;
    ++counted->second.reviews;
    // LEVELS lists the two recalled grades first.
    if (result == LEVELS[0] || result == LEVELS[1]) ++counted->second.recalled;
  }
  std::vector<ReviewCount> out;
  for (auto& [kind, count] : per_kind) out.push_back(std::move(count));
  return out;
}

std::vector<std::pair<std::string, int64_t>> log_day_counts(core::sql::Db& db, const LogRange& range, int days) {
  LogWhere where(range);
  auto st = db.prepare("SELECT substr(t.done_at, 1, 10) AS d, COUNT(*) FROM tests t" + where.sql +
                       " GROUP BY d ORDER BY d DESC LIMIT ?");
  st.bind(where.bind(st) + 1, days);
  return counted(st);
}

int64_t cards_first_tested(core::sql::Db& db, const std::string& kind, const std::string& from, const std::string& to) {
  // The records of the period are few; each one's card is looked up for an earlier record.
  auto st = db.prepare(
      "SELECT COUNT(*) FROM (SELECT DISTINCT t.reg_no, t.branch_no FROM tests t "
      "WHERE t.kind = ?1 AND t.done_at >= ?2 AND t.done_at < ?3 "
      "AND NOT EXISTS (SELECT 1 FROM tests u WHERE u.reg_no = t.reg_no AND u.branch_no = t.branch_no "
      "AND u.kind = t.kind AND u.done_at < ?2) "
      "AND EXISTS (SELECT 1 FROM words w WHERE w.reg_no = t.reg_no AND w.branch_no = t.branch_no))");
  st.bind_all(kind, from, to);
  st.step();
  return st.integer(0);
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
