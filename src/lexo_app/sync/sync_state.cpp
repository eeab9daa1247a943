#include "lexo_app/sync/sync_state.h"

#include "lexo_app/store/records.h"
#include "lexo_app/sync/card_placement.h"

#include <sqlite3.h>

#include <algorithm>

namespace lexo {

using nlohmann::json;

namespace {

// The key a card row takes while cards change places: no registration number begins with a
// control character, and the identity makes it unique.
std::string parking_reg_no(const std::string& uid) { return "\x1f" + uid; }

// The counters of a card's check count that stand for what it held before sync counted per
// machine: two copies of one database bring the same, which merge as one.
const std::string BASE_COUNTER(32, '0');

std::vector<std::string> own_columns(core::sql::Db& db, const char* table) {
  std::vector<std::string> out;
  auto info = db.prepare(std::string("PRAGMA table_info(") + table + ")");
  while (info.step()) {
    std::string name = info.text(info.index("name"));
    if (name != "id" && name != "uid") out.push_back(std::move(name));
  }
  return out;
}

json value_of(const core::sql::Stmt& st, int col) {
  switch (st.type(col)) {
    case SQLITE_NULL: return nullptr;
    case SQLITE_INTEGER: return st.integer(col);
    case SQLITE_FLOAT: return st.real(col);
    default: return st.text(col);
  }
}

void bind_value(core::sql::Stmt& st, int i, const json& v) {
  if (v.is_string()) {
    st.bind(i, v.get_ref<const std::string&>());
  } else if (v.is_number_integer()) {
    st.bind(i, v.get<int64_t>());
  } else if (v.is_number_float()) {
    st.bind(i, v.get<double>());
  } else {
    st.bind_null(i);
  }
}


// A registration number and branch number as a card's fields give them.
bool key_of(const json& fields, std::string& reg_no, int64_t& branch_no) {
  const auto r = fields.find("reg_no");
  const auto b = fields.find("branch_no");
  if (r == fields.end() || b == fields.end()) return false;
  const json& rv = (*r)[0];
  const json& bv = (*b)[0];
  if (!rv.is_string() || rv.get_ref<const std::string&>().empty() || !bv.is_number_integer()) return false;
  reg_no = rv.get<std::string>();
  branch_no = bv.get<int64_t>();
  return true;
}

// Runs a write the tables may refuse (a unique key, a type): that refusal is the file's fault.
void run_checked(core::sql::Stmt& st, const char* what) {
  try {
    st.run();
  } catch (const core::sql::Error& e) {
    if ((e.code & 0xff) == SQLITE_CONSTRAINT || (e.code & 0xff) == SQLITE_MISMATCH) throw BadChange(what);
    throw;
  }
}

}  // namespace

struct SyncState::Card {
  bool known = false;
  json fields = json::object();  // column -> [value, clock]
  std::string del_clock;
  json checks = json::object();  // machine -> [added, taken]
  std::optional<std::string> place_reg;
  std::optional<int64_t> place_branch;

  std::string newest_field_clock() const {
    std::string newest;
    for (const auto& [col, vc] : fields.items()) newest = std::max(newest, vc[1].get<std::string>());
    return newest;
  }
  bool has_key() const {
    std::string reg_no;
    int64_t branch_no;
    return key_of(fields, reg_no, branch_no);
  }
  // A card shows once its number is known and while some column is newer than its removal.
  bool live() const { return has_key() && newest_field_clock() > del_clock; }
  int64_t checks_total() const {
    int64_t total = 0;
    for (const auto& [machine, pair] : checks.items()) total += pair[0].get<int64_t>() - pair[1].get<int64_t>();
    return std::max<int64_t>(total, 0);
  }
};

SyncState::SyncState(core::sql::Db& db, Hlc& hlc, int64_t local_ms, int64_t latest_ms)
    : db_(db),
      hlc_(hlc),
      local_ms_(local_ms),
      rules_{own_columns(db, "words"), own_columns(db, "tests"), latest_ms},
      word_columns_(rules_.card_columns),
      test_columns_(rules_.record_columns) {}

core::sql::Stmt& SyncState::sql(const std::string& text) {
  auto it = statements_.find(text);
  if (it == statements_.end()) it = statements_.emplace(text, db_.prepare(text)).first;
  it->second.reset();
  return it->second;
}

SyncState::Card SyncState::load_card(const std::string& uid) {
  auto& st = sql("SELECT fields, del_clock, place_reg, place_branch, checks FROM sync_cards WHERE uid = ?");
  st.bind_all(uid);
  Card c;
  if (!st.step()) return c;
  c.known = true;
  c.fields = json::parse(st.text(0));
  c.del_clock = st.text(1);
  if (!st.is_null(2)) c.place_reg = st.text(2);
  if (!st.is_null(3)) c.place_branch = st.integer(3);
  c.checks = json::parse(st.text(4));
  return c;
}

void SyncState::store_card(const std::string& uid, const Card& c) {
  std::string want_reg;
  int64_t want_branch = 1;
  std::string key_clock;
  if (key_of(c.fields, want_reg, want_branch))
    key_clock = std::max(c.fields.at("reg_no").at(1).get<std::string>(),
                         c.fields.at("branch_no").at(1).get<std::string>());
  auto& st = sql(
      "INSERT INTO sync_cards(uid, fields, del_clock, want_reg, want_branch, key_clock, live, place_reg, place_branch, "
      "checks) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(uid) DO UPDATE SET fields = excluded.fields, "
      "del_clock = excluded.del_clock, want_reg = excluded.want_reg, want_branch = excluded.want_branch, "
      "key_clock = excluded.key_clock, live = excluded.live, place_reg = excluded.place_reg, "
      "place_branch = excluded.place_branch, checks = excluded.checks");
  st.bind_all(uid, c.fields.dump(), c.del_clock, want_reg, want_branch, key_clock, c.live() ? 1 : 0);
  if (c.place_reg)
    st.bind(8, *c.place_reg);
  else
    st.bind_null(8);
  if (c.place_branch)
    st.bind(9, *c.place_branch);
  else
    st.bind_null(9);
  st.bind(10, c.checks.dump());
  st.run();
}

std::string SyncState::fresh_uid(const char* table, const std::string& preferred) {
  // The identity an upgrade would give, unless a card or record already has it (a card added
  // again under the number of one that was removed).
  const bool cards = std::string_view(table) == "words";
  auto& in_use = sql(cards ? "SELECT 1 FROM words WHERE uid = ?1 UNION ALL SELECT 1 FROM sync_cards WHERE uid = ?1"
                           : "SELECT 1 FROM tests WHERE uid = ?1 UNION ALL SELECT 1 FROM sync_records WHERE uid = ?1");
  in_use.bind_all(preferred);
  return in_use.step() ? new_identity() : preferred;
}

// --- this machine's writes ---------------------------------------------------------------

void SyncState::assign_identities(bool everything) {
  std::vector<std::pair<int64_t, std::string>> cards, records;
  for (auto st = db_.prepare("SELECT id, reg_no, branch_no FROM words WHERE uid IS NULL"); st.step();)
    cards.emplace_back(st.integer(0), "k:" + st.text(1) + "/" + std::to_string(st.integer(2)));
  for (auto st = db_.prepare("SELECT id, reg_no, branch_no, kind, done_at FROM tests WHERE uid IS NULL"); st.step();)
    records.emplace_back(st.integer(0), "r:" + std::to_string(st.integer(0)) + "/" + st.text(1) + "/" +
                                            std::to_string(st.integer(2)) + "/" + st.text(3) + "/" + st.text(4));
  for (const auto& [id, preferred] : cards)
    sql("UPDATE words SET uid = ? WHERE id = ?")
        .bind_all(everything ? fresh_uid("words", preferred) : new_identity(), id)
        .run();
  for (const auto& [id, preferred] : records)
    sql("UPDATE tests SET uid = ? WHERE id = ?")
        .bind_all(everything ? fresh_uid("tests", preferred) : new_identity(), id)
        .run();
}

void SyncState::collect_local(bool everything, const Emit& emit) {
  std::vector<int64_t> card_rows, record_rows;
  std::vector<std::string> cards_removed, records_removed;
  if (everything) {
    for (auto st = db_.prepare("SELECT id FROM words ORDER BY id"); st.step();) card_rows.push_back(st.integer(0));
    for (auto st = db_.prepare("SELECT uid FROM sync_cards WHERE live = 1 AND uid NOT IN "
                               "(SELECT uid FROM words WHERE uid IS NOT NULL)");
         st.step();)
      cards_removed.push_back(st.text(0));
    for (auto st = db_.prepare("SELECT id FROM tests WHERE uid IS NULL OR uid NOT IN (SELECT uid FROM sync_records) "
                               "ORDER BY id");
         st.step();)
      record_rows.push_back(st.integer(0));
    // A record waiting for its card is out of the tables on purpose.
    for (auto st = db_.prepare("SELECT uid FROM sync_records WHERE removed = 0 AND waiting IS NULL AND card <> '' AND "
                               "uid NOT IN (SELECT uid FROM tests WHERE uid IS NOT NULL)");
         st.step();)
      records_removed.push_back(st.text(0));
  } else {
    // A row noted several times is collected once, as it is now.
    std::set<int64_t> seen_cards, seen_records;
    for (auto st = db_.prepare("SELECT tbl, row_id, uid FROM sync_outbox ORDER BY n"); st.step();) {
      const bool card = st.text(0) == "words";
      if (!st.is_null(1)) {
        const int64_t id = st.integer(1);
        if (card ? seen_cards.insert(id).second : seen_records.insert(id).second)
          (card ? card_rows : record_rows).push_back(id);
      } else if (!st.is_null(2)) {
        (card ? cards_removed : records_removed).push_back(st.text(2));
      }
    }
  }
  // Cards before records, so that a record names the card it was given to.
  for (int64_t id : card_rows) collect_card_row(id, emit);
  for (const auto& uid : cards_removed) collect_card_removed(uid, emit);
  for (int64_t id : record_rows) collect_record_row(id, emit);
  for (const auto& uid : records_removed) collect_record_removed(uid, emit);
  send_kept(emit);
  db_.exec("DELETE FROM sync_outbox");
}

void SyncState::collect_card_row(int64_t row_id, const Emit& emit) {
  auto& st = sql("SELECT * FROM words WHERE id = ?");
  st.bind_all(row_id);
  if (!st.step()) return;  // removed since; its removal is noted apart
  const int uid_col = st.index("uid");
  std::string uid;
  if (st.is_null(uid_col)) {
    // Written by another process since the identities were given.
    uid = new_identity();
    sql("UPDATE words SET uid = ? WHERE id = ?").bind_all(uid, row_id).run();
  } else {
    uid = st.text(uid_col);
  }
  Card c = load_card(uid);
  const std::string reg_no = st.text("reg_no");
  const int64_t branch_no = st.integer("branch_no");
  // A row where this machine placed it keeps the number it asks for: only a learner's edit of
  // the number asks for another.
  const bool key_kept = c.place_reg == reg_no && c.place_branch == branch_no;
  json changed = json::object();
  std::string clock;
  for (const auto& col : word_columns_) {
    if (col == "check_count" || (key_kept && (col == "reg_no" || col == "branch_no"))) continue;
    json v = value_of(st, st.index(col));
    if (c.fields.contains(col) && c.fields[col][0] == v) continue;
    if (clock.empty()) clock = hlc_.tick(local_ms_);
    c.fields[col] = json::array({v, clock});
    changed[col] = c.fields[col];
  }
  const json checks = count_checks(c, st.integer("check_count"));
  // A card this machine moved to another number takes its records along.
  if (!key_kept) {
    if (c.known) local_cards_.insert(uid);
    local_cards_changed_ = true;
  }
  c.place_reg = reg_no;
  c.place_branch = branch_no;
  if (!changed.empty() || !checks.empty()) {
    json change{{"t", "card"}, {"id", uid}};
    if (!changed.empty()) change["f"] = std::move(changed);
    if (!checks.empty()) change["cc"] = std::move(checks);
    emit(change);
  }
  store_card(uid, c);
}

json SyncState::count_checks(Card& c, int64_t count) {
  // A card new to the state brings what it counted so far as the shared base.
  if (!c.known) {
    if (count > 0) c.checks[BASE_COUNTER] = json::array({count, 0});
    return c.checks;
  }
  // A card first counted by an earlier program holds its count as a column value.
  if (c.checks.empty() && c.fields.contains("check_count") && c.fields["check_count"][0].is_number_integer() &&
      c.fields["check_count"][0].get<int64_t>() > 0)
    c.checks[BASE_COUNTER] = json::array({c.fields["check_count"][0].get<int64_t>(), 0});
  // Otherwise what this machine added or took back since.
  const int64_t delta = count - c.checks_total();
  if (delta == 0) return json::object();
  const std::string& me = hlc_.machine();
  json& mine = c.checks[me];
  if (!mine.is_array()) mine = json::array({0, 0});
  const int side = delta > 0 ? 0 : 1;
  mine[side] = mine[side].get<int64_t>() + (delta > 0 ? delta : -delta);
  return json{{me, mine}};
}

void SyncState::collect_card_removed(const std::string& uid, const Emit& emit) {
  Card c = load_card(uid);
  if (!c.known || !c.live()) return;
  c.del_clock = hlc_.tick(local_ms_);
  c.place_reg.reset();
  c.place_branch.reset();
  local_cards_changed_ = true;
  local_cards_.insert(uid);
  store_card(uid, c);
  emit(json{{"t", "card"}, {"id", uid}, {"del", c.del_clock}});
}

void SyncState::collect_record_row(int64_t row_id, const Emit& emit) {
  auto& st = sql("SELECT * FROM tests WHERE id = ?");
  st.bind_all(row_id);
  if (!st.step()) return;
  const int uid_col = st.index("uid");
  std::string uid;
  if (st.is_null(uid_col)) {
    uid = new_identity();
    sql("UPDATE tests SET uid = ? WHERE id = ?").bind_all(uid, row_id).run();
  } else {
    uid = st.text(uid_col);
  }
  auto& known = sql("SELECT 1 FROM sync_records WHERE uid = ?");
  known.bind_all(uid);
  if (known.step()) return;  // records never change once made
  const std::string reg_no = st.text("reg_no");
  const int64_t branch_no = st.integer("branch_no");
  std::string card;
  auto& owner = sql("SELECT uid FROM words WHERE reg_no = ? AND branch_no = ?");
  owner.bind_all(reg_no, branch_no);
  if (owner.step() && !owner.is_null(0)) card = owner.text(0);
  json fields = json::object();
  for (const auto& col : test_columns_) fields[col] = value_of(st, st.index(col));
  sql("INSERT INTO sync_records(uid, card, reg_no, branch_no) VALUES (?, ?, ?, ?)")
      .bind_all(uid, card, reg_no, branch_no)
      .run();
  // A record of no card stays on this machine: the others would have nowhere to show it.
  if (card.empty()) return;
  emit(json{{"t", "rec"}, {"id", uid}, {"card", card}, {"f", std::move(fields)}});
}

void SyncState::collect_record_removed(const std::string& uid, const Emit& emit) {
  auto& st = sql(
      "INSERT INTO sync_records(uid, removed) VALUES (?, 1) ON CONFLICT(uid) DO UPDATE SET removed = 1, waiting = NULL "
      "WHERE removed = 0");
  st.bind_all(uid).run();
  if (db_.changes() > 0) emit(json{{"t", "rec_del"}, {"id", uid}});
}

void SyncState::send_kept(const Emit& emit) {
  for (const auto& uid : kept_cards_) {
    const Card c = load_card(uid);
    if (c.live()) emit(json{{"t", "card"}, {"id", uid}, {"f", c.fields}});
  }
  for (int64_t row : kept_answers_) collect_record_row(row, emit);
  kept_cards_.clear();
  kept_answers_.clear();
}

// --- other machines' changes -------------------------------------------------------------

void SyncState::join(const SyncChange& change) {
  std::visit(
      [this](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, CardChange>)
          join_card(c);
        else if constexpr (std::is_same_v<T, RecordChange>)
          join_record(c);
        else
          join_record_removed(c);
      },
      change);
}

void SyncState::join_card(const CardChange& change) {
  Card c = load_card(change.uid);
  const bool was_live = c.known && c.live();
  bool moved = false;
  for (const FieldChange& f : change.fields) {
    hlc_.see(f.clock, rules_.latest_clock_ms);
    if (c.fields.contains(f.column) && c.fields[f.column][1].get_ref<const std::string&>() >= f.clock) continue;
    c.fields[f.column] = json::array({f.value, f.clock});
    moved = true;
  }
  if (!change.del.empty()) {
    hlc_.see(change.del, rules_.latest_clock_ms);
    if (change.del > c.del_clock) {
      c.del_clock = change.del;
      moved = true;
    }
  }
  for (const auto& [machine, counts] : change.checks) {
    json& mine = c.checks[machine];
    if (!mine.is_array()) mine = json::array({0, 0});
    for (int i = 0; i < 2; ++i) {
      const int64_t v = i == 0 ? counts.first : counts.second;
      if (v > mine[i].get<int64_t>()) {
        mine[i] = v;
        moved = true;
      }
    }
  }
  if (!moved && c.known) return;
  store_card(change.uid, c);
  marks_.cards.insert(change.uid);
  if (was_live && !c.live())
    marks_.cards_removed.insert(change.uid);
  else if (c.live())
    marks_.cards_removed.erase(change.uid);
}

void SyncState::join_record(const RecordChange& change) {
  // Cards joined before it are written first, so that an answer whose card stands here goes
  // straight under it: a snapshot brings every card, then every answer.
  if (!marks_.cards.empty()) settle();
  auto& known = sql("SELECT 1 FROM sync_records WHERE uid = ?");
  known.bind_all(change.uid);
  if (known.step()) return;  // known already, or taken back before it arrived
  known.reset();
  std::optional<CardKey> place;
  auto& where = sql(
      "SELECT w.reg_no, w.branch_no FROM sync_cards c JOIN words w ON w.uid = c.uid "
      "WHERE c.uid = ? AND c.live = 1");
  where.bind_all(change.card);
  if (where.step()) place = CardKey{where.text(0), where.integer(1)};
  where.reset();
  const auto reg = change.fields.find("reg_no");
  const auto branch = change.fields.find("branch_no");
  sql("INSERT INTO sync_records(uid, card, reg_no, branch_no, origin, waiting) VALUES (?, ?, ?, ?, 1, ?)")
      .bind_all(change.uid, change.card, reg->get<std::string>(), branch->get<int64_t>(),
                place ? std::string() : change.fields.dump())
      .run();
  if (!place) {
    marks_.records.insert(change.uid);
    return;
  }
  sql("UPDATE sync_records SET waiting = NULL WHERE uid = ?").bind_all(change.uid).run();
  insert_record(change.uid, change.fields, *place);
}

void SyncState::insert_record(const std::string& uid, const json& fields, const CardKey& place) {
  std::string names = "uid, reg_no, branch_no", marks = "?, ?, ?";
  std::vector<const json*> values;
  for (const auto& col : test_columns_) {
    if (col == "reg_no" || col == "branch_no") continue;
    const auto v = fields.find(col);
    if (v == fields.end()) continue;
    names += ", " + col;
    marks += ", ?";
    values.push_back(&*v);
  }
  auto& insert = sql("INSERT INTO tests(" + names + ") VALUES (" + marks + ")");
  insert.bind_all(uid, place.reg_no, place.branch_no);
  for (size_t i = 0; i < values.size(); ++i) bind_value(insert, static_cast<int>(i + 4), *values[i]);
  run_checked(insert, "記録を足せません");
}

void SyncState::join_record_removed(const RecordRemoval& change) {
  auto& present = sql("SELECT 1 FROM tests WHERE uid = ?");
  present.bind_all(change.uid);
  if (present.step()) marks_.answers_removed.insert(change.uid);
  sql("INSERT INTO sync_records(uid, removed) VALUES (?, 1) ON CONFLICT(uid) DO UPDATE SET removed = 1, waiting = NULL")
      .bind_all(change.uid)
      .run();
  marks_.records.erase(change.uid);
}

SyncState::Removed SyncState::removed_since(const Marks& before) const {
  Removed out;
  for (const auto& uid : marks_.cards_removed)
    if (!before.cards_removed.count(uid)) ++out.cards;
  // An answer taken back with its card is part of taking the card away.
  auto card_of = db_.prepare("SELECT s.card FROM sync_records s WHERE s.uid = ?");
  for (const auto& uid : marks_.answers_removed) {
    if (before.answers_removed.count(uid)) continue;
    card_of.reset();
    card_of.bind_all(uid);
    if (card_of.step() && marks_.cards_removed.count(card_of.text(0))) continue;
    ++out.answers;
  }
  return out;
}

void SyncState::keep(const Marks& removed) {
  for (const auto& uid : removed.cards_removed) {
    Card c = load_card(uid);
    if (c.live()) continue;
    const std::string clock = hlc_.tick(local_ms_);
    for (auto& [col, vc] : c.fields.items()) vc[1] = clock;
    store_card(uid, c);
    marks_.cards.insert(uid);
    marks_.cards_removed.erase(uid);
    kept_cards_.push_back(uid);
  }
  // An answer taken back elsewhere stays taken back there under its identity: kept, it goes
  // out again as a new answer.
  for (const auto& uid : removed.answers_removed) {
    auto& row = sql("SELECT id FROM tests WHERE uid = ?");
    row.bind_all(uid);
    if (!row.step()) continue;
    const int64_t id = row.integer(0);
    sql("UPDATE tests SET uid = ? WHERE id = ?").bind_all(new_identity(), id).run();
    kept_answers_.push_back(id);
    marks_.answers_removed.erase(uid);
  }
}

// --- the tables made to match ------------------------------------------------------------

void SyncState::write_card_row(const std::string& uid, const Card& c) {
  auto& exists = sql("SELECT id FROM words WHERE uid = ?");
  exists.bind_all(uid);
  const bool present = exists.step();
  exists.reset();
  // A row made or removed here holds no number any more: the placing gives it one.
  if (!c.live() || !present)
    sql("UPDATE sync_cards SET place_reg = NULL, place_branch = NULL WHERE uid = ?").bind_all(uid).run();
  if (!c.live()) {
    if (present) sql("DELETE FROM words WHERE uid = ?").bind_all(uid).run();
    return;
  }
  // The number comes with the placing; until then a present row keeps its own and a new one
  // waits under a parking number. The check count is the sum of every machine's counters.
  std::string names, marks, sets;
  std::vector<json> values;
  for (const auto& col : word_columns_) {
    if (col == "reg_no" || col == "branch_no") continue;
    json v;
    if (col == "check_count" && !c.checks.empty())
      v = c.checks_total();
    else if (c.fields.contains(col))
      v = c.fields.at(col).at(0);
    else
      continue;
    names += ", " + col;
    marks += ", ?";
    sets += (sets.empty() ? "" : ", ") + col + " = ?";
    values.push_back(std::move(v));
  }
  const auto run = [&](core::sql::Stmt& st, int first) {
    for (size_t i = 0; i < values.size(); ++i) bind_value(st, static_cast<int>(i) + first, values[i]);
    run_checked(st, "単語を書けません");
  };
  if (present) {
    if (values.empty()) return;
    auto& st = sql("UPDATE words SET " + sets + " WHERE uid = ?");
    st.bind(static_cast<int>(values.size()) + 1, uid);
    run(st, 1);
  } else {
    auto& st = sql("INSERT INTO words(uid, reg_no, branch_no" + names + ") VALUES (?, ?, ?" + marks + ")");
    st.bind_all(uid, parking_reg_no(uid), c.fields.at("branch_no").at(0).get<int64_t>());
    run(st, 4);
  }
}

void SyncState::place_records_of(const std::string& card, bool live) {
  if (!live) {
    // Out of sight until the card lives again: a later card given its number never shows them.
    std::vector<std::pair<std::string, std::string>> leaving;
    std::string columns;
    for (const auto& col : test_columns_) columns += ", t." + col;
    auto& st = sql("SELECT t.uid" + columns +
                   " FROM sync_records s JOIN tests t ON t.uid = s.uid WHERE s.card = ? AND s.removed = 0");
    st.bind_all(card);
    while (st.step()) {
      json fields = json::object();
      for (size_t i = 0; i < test_columns_.size(); ++i)
        fields[test_columns_[i]] = value_of(st, static_cast<int>(i) + 1);
      leaving.emplace_back(st.text(0), fields.dump());
    }
    for (const auto& [uid, fields] : leaving) {
      sql("UPDATE sync_records SET waiting = ? WHERE uid = ?").bind_all(fields, uid).run();
      sql("DELETE FROM tests WHERE uid = ?").bind_all(uid).run();
    }
    return;
  }
  auto& where = sql("SELECT reg_no, branch_no FROM words WHERE uid = ?");
  where.bind_all(card);
  if (!where.step()) return;
  const std::string reg_no = where.text(0);
  const int64_t branch_no = where.integer(1);
  where.reset();
  sql("UPDATE tests SET reg_no = ?1, branch_no = ?2 WHERE uid IN (SELECT uid FROM sync_records WHERE card = ?3 AND "
      "removed = 0 AND waiting IS NULL) AND (reg_no <> ?1 OR branch_no <> ?2)")
      .bind_all(reg_no, branch_no, card)
      .run();
  std::vector<std::pair<std::string, json>> arriving;
  auto& waiting = sql("SELECT uid, waiting FROM sync_records WHERE card = ? AND removed = 0 AND waiting IS NOT NULL");
  waiting.bind_all(card);
  while (waiting.step()) arriving.emplace_back(waiting.text(0), json::parse(waiting.text(1)));
  for (const auto& [uid, fields] : arriving) {
    insert_record(uid, fields, CardKey{reg_no, branch_no});
    sql("UPDATE sync_records SET waiting = NULL WHERE uid = ?").bind_all(uid).run();
  }
}

void SyncState::settle() {
  std::set<std::string> cards = std::move(marks_.cards);
  std::set<std::string> records = std::move(marks_.records);
  const std::set<std::string> answers_removed = std::move(marks_.answers_removed);
  marks_ = {};
  for (const auto& uid : answers_removed) sql("DELETE FROM tests WHERE uid = ?").bind_all(uid).run();
  for (const auto& uid : cards) write_card_row(uid, load_card(uid));
  // Only a change of the cards can change where cards stand: answers alone place nothing.
  std::set<std::string> live;
  if (!cards.empty() || local_cards_changed_) place_live_cards(cards, live);
  const auto is_live = [&](const std::string& uid) {
    if (!live.empty()) return live.count(uid) > 0;
    auto& st = sql("SELECT live FROM sync_cards WHERE uid = ?");
    st.bind_all(uid);
    return st.step() && st.integer(0) == 1;
  };
  // A record stands under its own card, wherever that card is placed.
  cards.merge(local_cards_);
  local_cards_.clear();
  for (const auto& uid : cards) place_records_of(uid, is_live(uid));
  std::set<std::string> record_cards;
  for (const auto& uid : records) {
    auto& card = sql("SELECT card FROM sync_records WHERE uid = ?");
    card.bind_all(uid);
    if (card.step() && !cards.count(card.text(0))) record_cards.insert(card.text(0));
  }
  for (const auto& uid : record_cards)
    if (is_live(uid)) place_records_of(uid, true);
  local_cards_changed_ = false;
}

void SyncState::place_live_cards(std::set<std::string>& moved, std::set<std::string>& live) {
  // Every live card's place, and the cards whose place is not the one they hold.
  std::unordered_map<std::string, std::optional<CardKey>> held;
  std::vector<WantedKey> wanted;
  for (auto st = db_.prepare(
           "SELECT uid, want_reg, want_branch, key_clock, place_reg, place_branch FROM sync_cards WHERE live = 1");
       st.step();) {
    wanted.push_back(WantedKey{st.text(0), st.text(1), st.integer(2), st.text(3)});
    std::optional<CardKey> place;
    if (!st.is_null(4)) place = CardKey{st.text(4), st.integer(5)};
    held.emplace(st.text(0), std::move(place));
  }
  const auto places = place_cards(std::move(wanted));
  std::vector<std::pair<std::string, CardKey>> moves;
  for (const auto& [uid, key] : places) {
    live.insert(uid);
    if (held[uid] != key) moves.emplace_back(uid, key);
  }
  std::sort(moves.begin(), moves.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Every moving card leaves its number before any takes one, so two cards can trade.
  for (const auto& [uid, key] : moves)
    sql("UPDATE words SET reg_no = ? WHERE uid = ?").bind_all(parking_reg_no(uid), uid).run();
  for (const auto& [uid, key] : moves) {
    sql("UPDATE words SET reg_no = ?, branch_no = ? WHERE uid = ?").bind_all(key.reg_no, key.branch_no, uid).run();
    sql("UPDATE sync_cards SET place_reg = ?, place_branch = ? WHERE uid = ?")
        .bind_all(key.reg_no, key.branch_no, uid)
        .run();
    moved.insert(uid);
  }
}

// --- a snapshot --------------------------------------------------------------------------

void SyncState::dump(const Emit& emit) {
  for (auto st = db_.prepare("SELECT uid, fields, del_clock, checks FROM sync_cards ORDER BY uid"); st.step();) {
    json change{{"t", "card"}, {"id", st.text(0)}, {"f", json::parse(st.text(1))}};
    if (!st.text_view(2).empty()) change["del"] = st.text(2);
    if (st.text_view(3) != "{}") change["cc"] = json::parse(st.text(3));
    emit(change);
  }
  std::string columns;
  for (const auto& col : test_columns_) columns += ", t." + col;
  auto st = db_.prepare("SELECT r.uid, r.card, r.reg_no, r.branch_no, r.removed, t.id, r.waiting" + columns +
                        " FROM sync_records r LEFT JOIN tests t ON t.uid = r.uid ORDER BY r.uid");
  while (st.step()) {
    if (st.integer(4) != 0) {
      emit(json{{"t", "rec_del"}, {"id", st.text(0)}});
      continue;
    }
    if (st.text_view(1).empty()) continue;  // a record of no card stays where it was made
    json fields = json::object();
    if (!st.is_null(5)) {
      for (size_t i = 0; i < test_columns_.size(); ++i)
        fields[test_columns_[i]] = value_of(st, static_cast<int>(i) + 7);
    } else if (!st.is_null(6)) {
      fields = json::parse(st.text(6));
    } else {
      continue;
    }
    // The number it was given under: where it stands follows from its card.
    fields["reg_no"] = st.text(2);
    fields["branch_no"] = st.integer(3);
    emit(json{{"t", "rec"}, {"id", st.text(0)}, {"card", st.text(1)}, {"f", std::move(fields)}});
  }
}

}  // namespace lexo
