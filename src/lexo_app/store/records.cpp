// Statements on the test records.
#include "lexo_app/store/records.h"

#include "core/text.h"
#include "lexo_app/store/db.h"

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <tuple>
#include <unordered_map>

namespace lexo {

namespace {

// The WHERE clause of the log, built from fixed fragments; the values are bound.
struct LogWhere {
  std::string sql;
  std::vector<std::string> values;

  // by_time: the rows are wanted newest first, a page at a time, so the kind must not draw the
  // planner to its own index, which would sort every record of the kind before the first row.
  explicit LogWhere(const LogRange& r, bool by_time = false) {
    std::vector<std::string> parts;
    if (!r.kind.empty()) {
      parts.push_back(by_time ? "+t.kind = ?" : "t.kind = ?");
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
  auto st = db.prepare(
      "SELECT result, done_at FROM tests WHERE reg_no = ? AND branch_no = ? AND kind = ? "
      "ORDER BY done_at, seq, COALESCE(uid, ''), id");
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

namespace {

// The distinct grades of a history, each read once: a history holds a handful of them.
class GradeTexts {
 public:
  struct Grade {
    std::string text;
    std::optional<Rating> rating;
  };
  uint32_t of(std::string_view text) {
    for (size_t g = 0; g < grades_.size() && g < LINEAR; ++g)
      if (grades_[g].text == text) return static_cast<uint32_t>(g);
    if (grades_.size() > LINEAR) {
      const auto it = others_.find(std::string(text));
      if (it != others_.end()) return it->second;
    }
    const auto g = static_cast<uint32_t>(grades_.size());
    grades_.push_back(Grade{std::string(text), rating_of(text)});
    if (g >= LINEAR) others_.emplace(std::string(text), g);
    return g;
  }
  const Grade& operator[](uint32_t g) const { return grades_[g]; }

 private:
  static constexpr size_t LINEAR = 8;
  std::vector<Grade> grades_;
  std::unordered_map<std::string, uint32_t> others_;  // those after the first LINEAR
};

// The records' keys from their index, in key order, and each record's key by id.
struct KeyedIds {
  struct Key {
    std::string reg_no;
    int64_t branch_no;
    std::string kind;
  };
  std::vector<Key> keys;
  std::vector<uint32_t> first;                        // per key, its first record's place in key order
  std::vector<std::pair<int64_t, uint32_t>> id_keys;  // id and key, in id order

  KeyedIds(core::sql::Db& db, size_t expected_keys) {
    keys.reserve(expected_keys);
    first.reserve(expected_keys + 1);
    auto st = db.prepare("SELECT reg_no, branch_no, kind, id FROM tests ORDER BY reg_no, branch_no, kind, id");
    while (st.step()) {
      const std::string_view reg_no = st.text_view(0), kind = st.text_view(2);
      const int64_t branch_no = st.integer(1);
      if (keys.empty() || branch_no != keys.back().branch_no || reg_no != keys.back().reg_no ||
          kind != keys.back().kind) {
        keys.push_back(Key{std::string(reg_no), branch_no, std::string(kind)});
        first.push_back(static_cast<uint32_t>(id_keys.size()));
      }
      id_keys.emplace_back(st.integer(3), static_cast<uint32_t>(keys.size() - 1));
    }
    first.push_back(static_cast<uint32_t>(id_keys.size()));
    // Ids close together, as autoincrement leaves them, are placed by counting; others sorted.
    if (id_keys.empty()) return;
    int64_t lo = id_keys.front().first, hi = lo;
    for (const auto& [id, key] : id_keys) {
      lo = std::min(lo, id);
      hi = std::max(hi, id);
    }
    if (static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) >= 4 * id_keys.size() + 1024) {
      std::sort(id_keys.begin(), id_keys.end());
      return;
    }
    constexpr uint32_t NONE = UINT32_MAX;
    std::vector<uint32_t> by_id(static_cast<size_t>(hi - lo) + 1, NONE);
    for (const auto& [id, key] : id_keys) by_id[static_cast<size_t>(id - lo)] = key;
    size_t n = 0;
    for (size_t i = 0; i < by_id.size(); ++i)
      if (by_id[i] != NONE) id_keys[n++] = {lo + static_cast<int64_t>(i), by_id[i]};
  }
};

// One record as the replay reads it.
struct Replayed {
  int64_t order;        // done_at's digits as one number where it reads "YYYY-MM-DD HH:MM:SS", else -1
  int32_t day, second;  // second < 0: a time the model cannot read
  int64_t seq;          // the record's running number: answers within one second in the order given
  uint32_t grade;
  uint32_t done_at, done_len, uid_len;  // in the texts of the load, the uid right after done_at
};

// Texts of one shape compare as their digits do, so most records are placed without reading
// their texts, which lie scattered over megabytes.
int64_t digits_order(std::string_view done_at) {
  constexpr std::string_view SHAPE = "0000-00-00 00:00:00";
  if (done_at.size() != SHAPE.size()) return -1;
  int64_t n = 0;
  for (size_t i = 0; i < SHAPE.size(); ++i) {
    const char c = done_at[i];
    if (SHAPE[i] != '0') {
      if (c != SHAPE[i]) return -1;
    } else if (c < '0' || c > '9') {
      return -1;
    } else {
      n = n * 10 + (c - '0');
    }
  }
  return n;
}

// The replay order: done_at as text, then the running number, then the uid as text, the order
// SQLite's ORDER BY gives.
struct Earlier {
  const std::string& texts;
  bool operator()(const Replayed& a, const Replayed& b) const {
    if (a.order != b.order && a.order >= 0 && b.order >= 0) return a.order < b.order;
    const std::string_view at(texts), a_done = at.substr(a.done_at, a.done_len),
                                      b_done = at.substr(b.done_at, b.done_len);
    if (a_done != b_done) return a_done < b_done;
    if (a.seq != b.seq) return a.seq < b.seq;
    return at.substr(a.done_at + a.done_len, a.uid_len) < at.substr(b.done_at + b.done_len, b.uid_len);
  }
};

// The key index first, then the table in the order of adding, each record put straight into
// its key's run: every key's records come together, and no step of the read waits on a lookup
// in memory scattered over megabytes. A run is then put in replay order where the order of
// adding differs from it (records from another machine, a clock set back); a stable sort
// leaves records alike in time and uid in the order of their ids.
LatestResults load_results(core::sql::Db& db, size_t expected_keys, const MemoryParams* w, double retention) {
  std::optional<core::sql::Transaction> tx;
  if (!db.in_transaction()) tx.emplace(db);  // both reads see the same records
  const KeyedIds keyed(db, expected_keys);
  std::vector<Replayed> runs(keyed.id_keys.size());
  std::vector<uint32_t> end(keyed.first.begin(), keyed.first.end() - (keyed.first.empty() ? 0 : 1));
  GradeTexts grades;
  std::string texts;
  texts.reserve(runs.size() * (19 + 32));  // a time and a uid of our own
  {
    auto st = db.prepare("SELECT id, result, done_at, uid, seq FROM tests ORDER BY id");
    auto next = keyed.id_keys.begin();
    while (st.step()) {
      const int64_t id = st.integer(0);
      while (next != keyed.id_keys.end() && next->first < id) ++next;
      if (next == keyed.id_keys.end() || next->first != id) continue;  // both reads are of one transaction
      const std::string_view done_at = st.text_view(2), uid = st.text_view(3);
      const auto at = core::parse_civil(done_at);
      runs[end[next->second]++] = Replayed{digits_order(done_at),
                                           at ? static_cast<int32_t>(at->day) : 0,
                                           at ? static_cast<int32_t>(at->second) : -1,
                                           st.integer(4),
                                           grades.of(st.text_view(1)),
                                           static_cast<uint32_t>(texts.size()),
                                           static_cast<uint32_t>(done_at.size()),
                                           static_cast<uint32_t>(uid.size())};
      texts.append(done_at).append(uid);
    }
  }
  if (tx) tx->commit();
  const Earlier earlier{texts};
  for (size_t k = 0; k < keyed.keys.size(); ++k) {
    const auto run = runs.begin() + keyed.first[k], run_end = runs.begin() + end[k];
    if (!std::is_sorted(run, run_end, earlier)) std::stable_sort(run, run_end, earlier);
  }
  LatestResults out;
  out.reserve(std::max(expected_keys, keyed.keys.size()));
  for (size_t k = 0; k < keyed.keys.size(); ++k) {
    if (end[k] == keyed.first[k]) continue;
    std::optional<MemoryState> memory;
    Lapses lapses;
    for (uint32_t r = keyed.first[k]; r < end[k]; ++r) {
      const GradeTexts::Grade& grade = grades[runs[r].grade];
      if (w && grade.rating && runs[r].second >= 0)
        memory = next_state(memory, *grade.rating, core::CivilTime{runs[r].day, runs[r].second}, retention, *w);
      lapses.newer(grade.text);
    }
    const Replayed& newest = runs[end[k] - 1];
    const KeyedIds::Key& key = keyed.keys[k];
    // A key that reads as one before it (a branch number that is no number) keeps the first.
    if (Latest* latest = out.add(key.reg_no, key.branch_no, key.kind))
      *latest = Latest{grades[newest.grade].text, texts.substr(newest.done_at, newest.done_len), memory, w != nullptr,
                       lapses};
  }
  return out;
}

}  // namespace

LatestResults latest_results(core::sql::Db& db, double retention, const MemoryParams& w, size_t expected_keys) {
  return load_results(db, expected_keys, &w, retention);
}

LatestResults newest_results(core::sql::Db& db, size_t expected_keys) {
  return load_results(db, expected_keys, nullptr, 0);
}

std::vector<Record> card_records(core::sql::Db& db, const std::string& reg_no, int64_t branch_no, int limit) {
  auto st = db.prepare(
      "SELECT kind, done_at, result, seq FROM tests WHERE reg_no = ? AND branch_no = ? "
      "ORDER BY done_at DESC, seq DESC, COALESCE(uid, '') DESC, id DESC LIMIT ?");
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

std::string new_identity() {
  // Straight from the system's source every time: two machines must never draw the same one.
  std::random_device source;
  char out[33];
  for (int i = 0; i < 4; ++i) std::snprintf(out + 8 * i, 9, "%08x", static_cast<unsigned>(source()));
  return std::string(out, 32);
}

AddedRecord add_record(core::sql::Db& db, const std::string& reg_no, int64_t branch_no, const std::string& kind,
                       const std::string& grade, const std::string& now, const std::string& mode) {
  // The count and the insert must see no other writer in between, or two answers share a number.
  core::sql::Transaction tx(db, true);
  auto count = db.prepare("SELECT COUNT(*) FROM tests WHERE reg_no = ? AND branch_no = ? AND kind = ?");
  count.bind_all(reg_no, branch_no, kind);
  count.step();
  AddedRecord added{count.integer(0) + 1, new_identity()};
  auto insert = db.prepare(
      "INSERT INTO tests(reg_no, branch_no, kind, done_at, result, seq, mode, uid) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
  insert.bind_all(reg_no, branch_no, kind, now, grade, added.seq, mode, added.uid).run();
  tx.commit();
  return added;
}

std::optional<std::string> remove_record(core::sql::Db& db, const std::string& reg_no, int64_t branch_no,
                                         const std::string& kind, const std::string& uid) {
  core::sql::Transaction tx(db, true);
  // Without a uid, an answer another machine made is never the one taken back: the learner
  // here undoes what they did here, the last of it, which holds the highest running number
  // (answers within one second have no other order here).
  auto found = db.prepare(
      std::string("SELECT id, result FROM tests WHERE reg_no = ? AND branch_no = ? AND kind = ? ") +
      (uid.empty() ? "AND NOT EXISTS (SELECT 1 FROM sync_records s WHERE s.uid = tests.uid AND s.origin = 1) "
                     "ORDER BY done_at DESC, seq DESC, id DESC LIMIT 1"
                   : "AND uid = ?"));
  found.bind_all(reg_no, branch_no, kind);
  if (!uid.empty()) found.bind(4, uid);
  if (!found.step()) return std::nullopt;
  int64_t id = found.integer(0);
  std::string grade = found.text(1);
  auto drop = db.prepare("DELETE FROM tests WHERE id = ?");
  drop.bind_all(id).run();
  tx.commit();
  return grade;
}

std::vector<Record> log_records(core::sql::Db& db, const LogRange& range, int64_t limit) {
  LogWhere where(range, true);
  auto st = db.prepare(
      "SELECT t.id, t.reg_no, t.branch_no, t.kind, t.done_at, t.result, t.seq, "
      "COALESCE(w.word, ''), COALESCE(w.ja, ''), t.mode FROM tests t "
      "LEFT JOIN words w ON w.reg_no = t.reg_no AND w.branch_no = t.branch_no" +
      where.sql + " ORDER BY t.done_at DESC, t.seq DESC, COALESCE(t.uid, '') DESC, t.id DESC LIMIT ?");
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
  // One pass over the kind's records in the order they lie: every graded record in the range
  // is counted, and at the end each card key's first known grade, its first encounter wherever
  // the range lies, is taken off again when it lies in the range. Looking back from each record
  // in the range instead costs an index probe and a row read per record, seconds for a few
  // hundred thousand; reading them in replay order costs a sort.
  auto st = db.prepare(std::string("SELECT reg_no, branch_no, kind, result, done_at, uid, id, seq FROM tests") +
                       (range.kind.empty() ? "" : " WHERE kind = ?"));
  if (!range.kind.empty()) st.bind(1, range.kind);
  const std::string from = range.from.empty() ? "" : range.from + " 00:00:00";
  const std::string to = range.to.empty() ? "" : range.to + " 23:59:59";
  const auto in_range = [&](std::string_view done_at) {
    return (from.empty() || done_at >= from) && (to.empty() || done_at <= to);
  };
  // LEVELS lists the two recalled grades first.
  const auto recalled = [](std::string_view result) { return result == LEVELS[0] || result == LEVELS[1]; };
  struct First {
    std::string kind, done_at;
    int64_t seq;
    std::string uid;
    int64_t id;
    bool recalled;
  };
  std::unordered_map<std::string, First> firsts;
  std::map<std::string, ReviewCount, std::less<>> per_kind;
  std::string key;
  while (st.step()) {
    const std::string_view result = st.text_view(3);
    if (std::find(LEVELS.begin(), LEVELS.end(), result) == LEVELS.end()) continue;
    const std::string_view reg_no = st.text_view(0), kind = st.text_view(2), done_at = st.text_view(4),
                           uid = st.text_view(5);
    const int64_t id = st.integer(6), seq = st.integer(7);
    key.assign(reg_no).append(1, '\0').append(std::to_string(st.integer(1))).append(1, '\0').append(kind);
    const auto [first, added] = firsts.try_emplace(key);
    First& f = first->second;
    using Order = std::tuple<std::string_view, int64_t, std::string_view, int64_t>;
    if (added || Order{done_at, seq, uid, id} < Order{f.done_at, f.seq, f.uid, f.id})
      f = First{std::string(kind), std::string(done_at), seq, std::string(uid), id, recalled(result)};
    if (!in_range(done_at)) continue;
    auto counted = per_kind.find(kind);
    if (counted == per_kind.end()) counted = per_kind.emplace(std::string(kind), ReviewCount{std::string(kind)}).first;
    ++counted->second.reviews;
    if (recalled(result)) ++counted->second.recalled;
  }
  for (const auto& [k, f] : firsts) {
    if (!in_range(f.done_at)) continue;
    ReviewCount& counted = per_kind.find(f.kind)->second;
    --counted.reviews;
    if (f.recalled) --counted.recalled;
  }
  std::vector<ReviewCount> out;
  for (auto& [kind, count] : per_kind)
    if (count.reviews > 0) out.push_back(std::move(count));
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
      "ORDER BY t.done_at, t.seq, COALESCE(t.uid, ''), t.id");
  std::vector<std::vector<std::string>> rows;
  while (st.step()) rows.push_back(row_texts(st));
  return rows;
}

}  // namespace lexo
