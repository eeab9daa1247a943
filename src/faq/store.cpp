/*
 * Keeps the FAQ entries in SQLite and answers requests with JSON. Each request opens its own
 * connection through connect, which also creates the tables, so they exist before a query runs and
 * calls share no connection. Reading goes through list_items, which to_text reuses; save,
 * delete_items and move change rows inside a transaction and answer after the commit. Entries are
 * ordered by the sort column, with id breaking ties.
 */
#include "faq/store.h"
#include "core/fill.h"
#include "core/json_value.h"

#include "core/clock.h"
#include "core/text.h"

#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace faq {

namespace {

constexpr const char* MSG_NO_QUESTION = "質問を書いてください";
constexpr const char* MSG_REWRITTEN = "書き換えました";
constexpr const char* MSG_ADDED = "登録しました";
constexpr const char* MSG_NONE_CHOSEN = "選ばれていません";
constexpr const char* MSG_DELETED = "%d件を消しました";
constexpr const char* LOG_DELETED = "削除: %d件";
constexpr const char* TEXT_HEAD = "FAQ（%d件）";
constexpr const char* TEXT_NO_ANSWER = "（回答はまだありません）";


json entry_of(const core::sql::Stmt& st) {
  json e;
  e["id"] = st.integer("id");
  e["question"] = st.text("question");
  e["answer"] = st.text("answer");
  e["category"] = st.text("category");
  e["sort"] = st.integer("sort");
  e["created_at"] = st.text("created_at");
  e["updated_at"] = st.text("updated_at");
  return e;
}

}  // namespace

std::string now_s() { return core::now_iso(); }

// Built from the configuration at each call: a table named faq has its meta table at faq_meta.
Tables tables() {
  std::string t = config().table;
  return {t, t + "_meta"};
}

core::sql::Db connect() {
  fs::path file = db_file();
  if (!file.parent_path().empty()) fs::create_directories(file.parent_path());
  core::sql::Db db(file.string());
  Tables t = tables();
  // One transaction around the three statements, so a failure part way leaves no table without its
  // index.
  core::sql::Transaction tx(db);
  // AUTOINCREMENT keeps SQLite from giving a deleted row's id to a new one, so an old id still
  // held by a caller cannot hit a newer entry.
  db.exec("CREATE TABLE IF NOT EXISTS " + t.faq +
          " (id INTEGER PRIMARY KEY AUTOINCREMENT, question TEXT NOT NULL,"
          " answer TEXT NOT NULL DEFAULT '', category TEXT NOT NULL DEFAULT '',"
          " sort INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL)");
  db.exec("CREATE INDEX IF NOT EXISTS ix_" + t.faq + "_sort ON " + t.faq + " (sort, id)");
  db.exec("CREATE TABLE IF NOT EXISTS " + t.meta + " (k TEXT PRIMARY KEY, v TEXT)");
  tx.commit();
  return db;
}

std::optional<long long> whole_number(const json& v) {
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // 3.0 passes and 3.5 does not. The bound lies below the largest 64-bit integer, about 9.22e18,
    // because casting a double beyond that range is undefined behaviour.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e18) return static_cast<long long>(d);
    return std::nullopt;
  }
  if (v.is_string()) return core::parse_int(v.get<std::string>());
  return std::nullopt;
}

long long next_sort(core::sql::Db& db, const std::string& table) {
  // MAX over an empty table is NULL, which COALESCE turns into 0, so the first entry gets 1. The
  // number is only reliable while the caller holds the write lock, as save does.
  auto st = db.prepare("SELECT COALESCE(MAX(sort), 0) + 1 FROM " + table);
  st.step();
  return st.integer(0);
}

json list_items(const std::string& q_in, const std::string& category_in, const std::optional<ListCap>& cap) {
  std::string q = core::trim(q_in);
  std::string category = core::trim(category_in);
  core::sql::Db db = connect();
  const std::string t = tables().faq;

  std::string sql = "SELECT * FROM " + t;
  std::vector<std::string> where;
  // Numbered parameters let one bind serve all three columns and keep the category at index 2 even
  // when there is no search text.
  if (!q.empty()) where.push_back("(question LIKE ?1 OR answer LIKE ?1 OR category LIKE ?1)");
  if (!category.empty()) where.push_back("category = ?2");
  if (!where.empty()) sql += " WHERE " + core::join(where, " AND ");
  sql += " ORDER BY sort, id";

  json items = json::array();
  auto st = db.prepare(sql);
  if (!q.empty()) st.bind(1, "%" + q + "%");
  if (!category.empty()) st.bind(2, category);
  long long hit = 0;
  size_t answer_bytes = 0;
  bool full = false;
  while (st.step()) {
    ++hit;
    // Once the cap is reached, rows are stepped through only to count hit. The flag stays set, so
    // a short answer further down does not slip in and items is an unbroken start of the list.
    if (full) continue;
    if (cap) {
      const size_t size = st.text("answer").size();
      // The first entry is exempt from the byte limit, so one huge answer still shows. With
      // PAGE_LIST_CAP, a 40 MiB answer in first place is taken, and the second entry then finds
      // the 32 MiB used up and sets full.
      full = items.size() >= cap->items || (!items.empty() && answer_bytes + size > cap->answer_bytes);
      if (full) continue;
      answer_bytes += size;
    }
    items.push_back(entry_of(st));
  }

  json categories = json::array();
  // Read from the whole table and not from the filtered rows, so the other categories stay on
  // offer while one is chosen. The total below ignores the filter as well.
  auto cs = db.prepare("SELECT DISTINCT category FROM " + t + " WHERE category <> '' ORDER BY category");
  while (cs.step()) categories.push_back(cs.text(0));

  auto ts = db.prepare("SELECT COUNT(*) FROM " + t);
  ts.step();

  json r;
  r["ok"] = true;
  r["hit"] = hit;
  r["items"] = std::move(items);
  r["categories"] = std::move(categories);
  r["total"] = ts.integer(0);
  r["app"] = config().app;
  r["image_base"] = image_base();
  // Keys in the documented order: ok, items, categories, total, hit, app, image_base.
  json out;
  for (const char* k : {"ok", "items", "categories", "total", "hit", "app", "image_base"}) out[k] = r[k];
  return out;
}

json save(const json& item_in) {
  // Anything but an object is treated as an empty one and so ends at the missing question.
  const json item = item_in.is_object() ? item_in : json::object();
  auto field = [&](const char* k) { return core::trim(item.contains(k) ? core::json_text(item[k]) : ""); };
  std::string question = field("question");
  std::string answer = field("answer");
  std::string category = field("category");
  if (question.empty()) return {{"ok", false}, {"message", MSG_NO_QUESTION}};

  std::optional<long long> id;
  // A missing id, null, "" and 0 all mean a new entry. The text "0" passes this test, becomes 0 in
  // whole_number and is sent to the INSERT by the check on *id below.
  if (item.contains("id") && !item["id"].is_null() && item["id"] != "" && item["id"] != 0) {
    id = whole_number(item["id"]);
    if (!id) throw std::invalid_argument("id is not a whole number: " + core::json_text(item["id"]));
  }

  core::sql::Db db = connect();
  const std::string t = tables().faq;
  std::string now = now_s();
  std::string message;
  json rid;
  // The write lock from the start: two saves at once must not read the same largest sort.
  core::sql::Transaction tx(db, true);
  if (id && *id != 0) {
    // sort and created_at are left out, so an edited entry keeps its place and its creation time.
    db.prepare("UPDATE " + t + " SET question = ?, answer = ?, category = ?, updated_at = ? WHERE id = ?")
        .bind_all(question, answer, category, now, static_cast<int64_t>(*id))
        .run();
    message = MSG_REWRITTEN;
    // The id goes back in the form the caller sent: "7" stays a text.
    rid = item["id"];
  } else {
    long long sort = next_sort(db, t);
    db.prepare("INSERT INTO " + t +
               " (question, answer, category, sort, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)")
        .bind_all(question, answer, category, static_cast<int64_t>(sort), now, now)
        .run();
    message = MSG_ADDED;
    rid = db.last_insert_id();
  }
  tx.commit();
  // Logged after the commit, so a save that throws before it leaves no line claiming success.
  log_line(message + ": " + core::first_chars(question, 40));
  return {{"ok", true}, {"id", rid}, {"message", message}};
}

json delete_items(const json& ids_in) {
  const json ids = ids_in.is_null() ? json::array() : ids_in;
  if (!ids.is_array()) throw std::invalid_argument("ids must be a list");
  std::vector<long long> numbers;
  // All ids are checked before the database is opened: [1, 1.5] throws and deletes nothing, not
  // even entry 1.
  for (const auto& v : ids) {
    auto n = whole_number(v);
    if (!n) throw std::invalid_argument("id is not a whole number: " + core::json_text(v));
    numbers.push_back(*n);
  }
  if (numbers.empty()) return {{"ok", false}, {"message", MSG_NONE_CHOSEN}};

  core::sql::Db db = connect();
  core::sql::Transaction tx(db);
  auto st = db.prepare("DELETE FROM " + tables().faq + " WHERE id = ?");
  for (long long n : numbers) {
    st.bind(1, static_cast<int64_t>(n));
    st.run();
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the next
    // id needs this.
    st.reset();
  }
  tx.commit();
  long long count = static_cast<long long>(numbers.size());
  log_line(core::fill(LOG_DELETED, {std::to_string(count)}));
  return {{"ok", true}, {"count", count}, {"message", core::fill(MSG_DELETED, {std::to_string(count)})}};
}

// Swaps an entry with its neighbour in list order, then numbers the rows from 1. Exchanging the
// two sort values alone would not be enough, since entries with equal values would not move.
json move(const json& fid_in, const json& delta_in) {
  const json refused = {{"ok", false}};
  auto fid = whole_number(fid_in);
  auto delta_n = whole_number(delta_in);
  if (!fid || !delta_n) return refused;
  // Only the sign counts: -5 moves the entry one place up, not five.
  long long delta = *delta_n < 0 ? -1 : 1;

  core::sql::Db db = connect();
  const std::string t = tables().faq;
  core::sql::Transaction tx(db, true);
  struct Row {
    long long id;
    long long sort;
  };
  std::vector<Row> rows;
  auto st = db.prepare("SELECT id, sort FROM " + t + " ORDER BY sort, id");
  while (st.step()) rows.push_back({st.integer(0), st.integer(1)});

  long long pos = -1;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].id == *fid) pos = static_cast<long long>(i);
  long long target = pos + delta;
  // pos needs its own test: for an unknown id it is -1, and a delta of 1 would make target 0, a
  // valid index. Nothing has been written yet, so leaving without a commit loses nothing.
  if (pos < 0 || target < 0 || target >= static_cast<long long>(rows.size())) return refused;
  std::swap(rows[pos], rows[target]);

  auto up = db.prepare("UPDATE " + t + " SET sort = ? WHERE id = ?");
  for (size_t i = 0; i < rows.size(); ++i) {
    long long sort = static_cast<long long>(i) + 1;
    // Rows that already have their number are not written. With sorts 1, 2, 3 and the second entry
    // moved down, two rows change. Gaps and ties go too: 1, 4, 4 ends as 1, 2, 3.
    if (rows[i].sort == sort) continue;
    up.bind_all(static_cast<int64_t>(sort), static_cast<int64_t>(rows[i].id));
    up.run();
    up.reset();
  }
  tx.commit();
  return {{"ok", true}};
}

// Lists without a cap, so the hit count in the heading equals the number of entries below it.
json to_text(const std::string& q, const std::string& category) {
  json list = list_items(q, category);
  std::vector<std::string> lines{core::fill(TEXT_HEAD, {std::to_string(list["hit"].get<long long>())}), ""};
  int n = 0;
  for (const auto& e : list["items"]) {
    std::string head = std::to_string(++n) + ". " + e["question"].get<std::string>();
    const std::string cat = e["category"].get<std::string>();
    if (!cat.empty()) head += "  ［" + cat + "］";
    lines.push_back(head);
    const std::string answer = e["answer"].get<std::string>();
    lines.push_back(answer.empty() ? TEXT_NO_ANSWER : answer);
    lines.push_back("");
  }
  return {{"ok", true}, {"text", core::join(lines, "\n")}};
}

}  // namespace faq
