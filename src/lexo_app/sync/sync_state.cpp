#include "lexo_app/sync/sync_state.h"

#include "lexo_app/store/sync_schema.h"
#include "lexo_app/sync/card_placement.h"

#include <sqlite3.h>

#include <algorithm>
#include <random>

namespace lexo {

using nlohmann::json;

namespace {

// The key a card row takes while cards change places: no registration number begins with a
// control character, and the identity makes it unique.
std::string parking_reg_no(const std::string& uid) { return "\x1f" + uid; }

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
  } else if (v.is_boolean()) {
    st.bind(i, v.get<bool>() ? 1 : 0);
  } else if (v.is_null()) {
    st.bind_null(i);
  } else {
    throw BadChange("値の形がちがいます");
  }
}

bool is_scalar(const json& v) { return v.is_primitive(); }

std::string random_uid() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char buf[33];
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(rng()),
                static_cast<unsigned long long>(rng()));
  return buf;
}

const std::string& text_of(const json& change, const char* key) {
  const auto it = change.find(key);
  if (it == change.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    throw BadChange(std::string("「") + key + "」がありません");
  return it->get_ref<const std::string&>();
}

// A registration number and branch number as a change gives them.
bool key_of(const json& fields, std::string& reg_no, int64_t& branch_no) {
  const auto r = fields.find("reg_no");
  const auto b = fields.find("branch_no");
  if (r == fields.end() || b == fields.end()) return false;
  const json& rv = r->is_array() ? (*r)[0] : *r;
  const json& bv = b->is_array() ? (*b)[0] : *b;
  if (!rv.is_string() || rv.get_ref<const std::string&>().empty() || !bv.is_number_integer()) return false;
  reg_no = rv.get<std::string>();
  branch_no = bv.get<int64_t>();
  return true;
}

}  // namespace

struct SyncState::Card {
  bool known = false;
  json fields = json::object();  // column -> [value, clock]
  std::string del_clock;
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
};

SyncState::SyncState(core::sql::Db& db, Hlc& hlc, int64_t wall_ms)
    : db_(db),
      hlc_(hlc),
      wall_ms_(wall_ms),
      word_columns_(own_columns(db, "words")),
      test_columns_(own_columns(db, "tests")) {}

core::sql::Stmt& SyncState::sql(const std::string& text) {
  auto it = statements_.find(text);
  if (it == statements_.end()) it = statements_.emplace(text, db_.prepare(text)).first;
  it->second.reset();
  return it->second;
}

SyncState::Card SyncState::load_card(const std::string& uid) {
  auto& st = sql("SELECT fields, del_clock, place_reg, place_branch FROM sync_cards WHERE uid = ?");
  st.bind_all(uid);
  Card c;
  if (!st.step()) return c;
  c.known = true;
  c.fields = json::parse(st.text(0));
  c.del_clock = st.text(1);
  if (!st.is_null(2)) c.place_reg = st.text(2);
  if (!st.is_null(3)) c.place_branch = st.integer(3);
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
      "INSERT INTO sync_cards(uid, fields, del_clock, want_reg, want_branch, key_clock, live, place_reg, place_branch) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(uid) DO UPDATE SET fields = excluded.fields, "
      "del_clock = excluded.del_clock, want_reg = excluded.want_reg, want_branch = excluded.want_branch, "
      "key_clock = excluded.key_clock, live = excluded.live, place_reg = excluded.place_reg, "
      "place_branch = excluded.place_branch");
  st.bind_all(uid, c.fields.dump(), c.del_clock, want_reg, want_branch, key_clock, c.live() ? 1 : 0);
  if (c.place_reg)
    st.bind(8, *c.place_reg);
  else
    st.bind_null(8);
  if (c.place_branch)
    st.bind(9, *c.place_branch);
  else
    st.bind_null(9);
  st.run();
}

std::string SyncState::fresh_uid(const char* table, const std::string& preferred) {
  // The identity an upgrade would give, unless a card or record already has it (a card added
  // again under the number of one that was removed).
  const bool cards = std::string_view(table) == "words";
  auto& in_use = sql(cards ? "SELECT 1 FROM words WHERE uid = ?1 UNION ALL SELECT 1 FROM sync_cards WHERE uid = ?1"
                           : "SELECT 1 FROM tests WHERE uid = ?1 UNION ALL SELECT 1 FROM sync_records WHERE uid = ?1");
  in_use.bind_all(preferred);
  return in_use.step() ? random_uid() : preferred;
}

// --- this machine's writes ---------------------------------------------------------------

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
    for (auto st = db_.prepare("SELECT uid FROM sync_records WHERE removed = 0 AND uid NOT IN "
                               "(SELECT uid FROM tests WHERE uid IS NOT NULL)");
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
  for (int64_t id : card_rows) collect_card_row(id, everything, emit);
  for (const auto& uid : cards_removed) collect_card_removed(uid, emit);
  for (int64_t id : record_rows) collect_record_row(id, everything, emit);
  for (const auto& uid : records_removed) collect_record_removed(uid, emit);
  db_.exec("DELETE FROM sync_outbox");
}

void SyncState::collect_card_row(int64_t row_id, bool everything, const Emit& emit) {
  auto& st = sql("SELECT * FROM words WHERE id = ?");
  st.bind_all(row_id);
  if (!st.step()) return;  // removed since; its removal is noted apart
  const int uid_col = st.index("uid");
  std::string uid;
  if (st.is_null(uid_col)) {
    const std::string preferred = everything ? "k:" + st.text("reg_no") + "/" + std::to_string(st.integer("branch_no"))
                                             : random_uid();
    uid = fresh_uid("words", preferred);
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
    if (key_kept && (col == "reg_no" || col == "branch_no")) continue;
    json v = value_of(st, st.index(col));
    if (c.fields.contains(col) && c.fields[col][0] == v) continue;
    if (clock.empty()) clock = hlc_.tick(wall_ms_);
    c.fields[col] = json::array({v, clock});
    changed[col] = c.fields[col];
  }
  c.place_reg = reg_no;
  c.place_branch = branch_no;
  if (!changed.empty()) {
    local_cards_changed_ = true;
    emit(json{{"t", "card"}, {"id", uid}, {"f", std::move(changed)}});
  }
  store_card(uid, c);
}

void SyncState::collect_card_removed(const std::string& uid, const Emit& emit) {
  Card c = load_card(uid);
  if (!c.known || !c.live()) return;
  c.del_clock = hlc_.tick(wall_ms_);
  c.place_reg.reset();
  c.place_branch.reset();
  local_cards_changed_ = true;
  store_card(uid, c);
  emit(json{{"t", "card"}, {"id", uid}, {"del", c.del_clock}});
}

void SyncState::collect_record_row(int64_t row_id, bool everything, const Emit& emit) {
  auto& st = sql("SELECT * FROM tests WHERE id = ?");
  st.bind_all(row_id);
  if (!st.step()) return;
  const int uid_col = st.index("uid");
  std::string uid;
  if (st.is_null(uid_col)) {
    const std::string preferred = everything ? "r:" + std::to_string(row_id) + "/" + st.text("reg_no") + "/" +
                                                   std::to_string(st.integer("branch_no")) + "/" + st.text("kind") +
                                                   "/" + st.text("done_at")
                                             : random_uid();
    uid = fresh_uid("tests", preferred);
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
  emit(json{{"t", "rec"}, {"id", uid}, {"card", card}, {"f", std::move(fields)}});
}

void SyncState::collect_record_removed(const std::string& uid, const Emit& emit) {
  auto& st = sql(
      "INSERT INTO sync_records(uid, removed) VALUES (?, 1) ON CONFLICT(uid) DO UPDATE SET removed = 1 "
      "WHERE removed = 0");
  st.bind_all(uid).run();
  if (db_.changes() > 0) emit(json{{"t", "rec_del"}, {"id", uid}});
}

// --- other machines' changes -------------------------------------------------------------

void SyncState::join(const json& change) {
  if (!change.is_object()) throw BadChange("変更の形がちがいます");
  const std::string& type = text_of(change, "t");
  if (type == "card") {
    join_card(change);
  } else if (type == "rec") {
    join_record(change);
  } else if (type == "rec_del") {
    join_record_removed(change);
  } else {
    throw BadChange("知らない変更です: " + type);
  }
}

void SyncState::join_card(const json& change) {
  const std::string& uid = text_of(change, "id");
  Card c = load_card(uid);
  bool moved = false;
  if (const auto f = change.find("f"); f != change.end()) {
    if (!f->is_object()) throw BadChange("変更の形がちがいます");
    for (const auto& [col, vc] : f->items()) {
      if (!vc.is_array() || vc.size() != 2 || !is_scalar(vc[0]) || !vc[1].is_string() ||
          !Hlc::valid(vc[1].get_ref<const std::string&>()))
        throw BadChange("値の形がちがいます");
      // A number that is not one would leave the card nowhere to show.
      if ((col == "reg_no" && (!vc[0].is_string() || vc[0].get_ref<const std::string&>().empty())) ||
          (col == "branch_no" && !vc[0].is_number_integer()))
        throw BadChange("登録No の形がちがいます");
      hlc_.see(vc[1].get_ref<const std::string&>());
      if (c.fields.contains(col) && c.fields[col][1].get<std::string>() >= vc[1].get<std::string>()) continue;
      c.fields[col] = vc;
      moved = true;
    }
  }
  if (const auto d = change.find("del"); d != change.end()) {
    if (!d->is_string() || !Hlc::valid(d->get_ref<const std::string&>())) throw BadChange("値の形がちがいます");
    hlc_.see(d->get_ref<const std::string&>());
    if (d->get<std::string>() > c.del_clock) {
      c.del_clock = d->get<std::string>();
      moved = true;
    }
  }
  if (!moved && c.known) return;
  store_card(uid, c);
  marks_.cards.insert(uid);
}

void SyncState::join_record(const json& change) {
  const std::string& uid = text_of(change, "id");
  const auto f = change.find("f");
  if (f == change.end() || !f->is_object()) throw BadChange("変更の形がちがいます");
  std::string reg_no;
  int64_t branch_no;
  if (!key_of(*f, reg_no, branch_no)) throw BadChange("登録No の形がちがいます");
  std::string card;
  if (const auto c = change.find("card"); c != change.end()) {
    if (!c->is_string()) throw BadChange("値の形がちがいます");
    card = c->get<std::string>();
  }
  for (const auto& [col, v] : f->items())
    if (!is_scalar(v)) throw BadChange("値の形がちがいます");
  auto& add = sql(
      "INSERT INTO sync_records(uid, card, reg_no, branch_no, origin) VALUES (?, ?, ?, ?, 1) "
      "ON CONFLICT(uid) DO NOTHING");
  add.bind_all(uid, card, reg_no, branch_no).run();
  if (db_.changes() == 0) return;  // known already, or taken back before it arrived
  std::string names = "uid", marks = "?";
  std::vector<const json*> values;
  for (const auto& col : test_columns_) {
    const auto v = f->find(col);
    if (v == f->end()) continue;
    names += ", " + col;
    marks += ", ?";
    values.push_back(&*v);
  }
  auto& insert = sql("INSERT INTO tests(" + names + ") VALUES (" + marks + ")");
  insert.bind(1, uid);
  for (size_t i = 0; i < values.size(); ++i) bind_value(insert, static_cast<int>(i + 2), *values[i]);
  try {
    insert.run();
  } catch (const core::sql::Error& e) {
    if ((e.code & 0xff) == SQLITE_CONSTRAINT || (e.code & 0xff) == SQLITE_MISMATCH) throw BadChange("記録を足せません");
    throw;
  }
  marks_.records.emplace(uid, card);
}

void SyncState::join_record_removed(const json& change) {
  const std::string& uid = text_of(change, "id");
  sql("INSERT INTO sync_records(uid, removed) VALUES (?, 1) ON CONFLICT(uid) DO UPDATE SET removed = 1")
      .bind_all(uid)
      .run();
  sql("DELETE FROM tests WHERE uid = ?").bind_all(uid).run();
  marks_.records.erase(uid);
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
  // waits under a parking number.
  std::string names, marks, sets;
  std::vector<const json*> values;
  for (const auto& col : word_columns_) {
    if (col == "reg_no" || col == "branch_no" || !c.fields.contains(col)) continue;
    names += ", " + col;
    marks += ", ?";
    sets += (sets.empty() ? "" : ", ") + col + " = ?";
    values.push_back(&c.fields.at(col).at(0));
  }
  const auto run = [&](core::sql::Stmt& st, int first) {
    for (size_t i = 0; i < values.size(); ++i) bind_value(st, static_cast<int>(i) + first, *values[i]);
    try {
      st.run();
    } catch (const core::sql::Error& e) {
      if ((e.code & 0xff) == SQLITE_CONSTRAINT || (e.code & 0xff) == SQLITE_MISMATCH)
        throw BadChange("単語を書けません");
      throw;
    }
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

void SyncState::settle() {
  std::set<std::string> cards = std::move(marks_.cards);
  std::map<std::string, std::string> records = std::move(marks_.records);
  marks_ = {};
  if (cards.empty() && records.empty() && !local_cards_changed_) return;
  for (const auto& uid : cards) write_card_row(uid, load_card(uid));

  // Every live card's place, and the cards whose place is not the one they hold.
  struct Held {
    CardKey want;
    std::optional<CardKey> place;
  };
  std::unordered_map<std::string, Held> held;
  std::vector<WantedKey> wanted;
  for (auto st = db_.prepare(
           "SELECT uid, want_reg, want_branch, key_clock, place_reg, place_branch FROM sync_cards WHERE live = 1");
       st.step();) {
    wanted.push_back(WantedKey{st.text(0), st.text(1), st.integer(2), st.text(3)});
    Held h{CardKey{st.text(1), st.integer(2)}, std::nullopt};
    if (!st.is_null(4)) h.place = CardKey{st.text(4), st.integer(5)};
    held.emplace(st.text(0), std::move(h));
  }
  const auto places = place_cards(std::move(wanted));
  std::vector<std::pair<std::string, CardKey>> moves;
  for (const auto& [uid, key] : places)
    if (held[uid].place != key) moves.emplace_back(uid, key);
  std::sort(moves.begin(), moves.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Every moving card leaves its number before any takes one, so two cards can trade.
  auto& park = sql("UPDATE words SET reg_no = ? WHERE uid = ?");
  for (const auto& [uid, key] : moves) {
    park.reset();
    park.bind_all(parking_reg_no(uid), uid).run();
  }
  // A card not moved from the number it asks for keeps its records where they were given; only
  // a card that holds another number, or held one before, takes its records along.
  const auto displaced = [&](const std::string& uid) {
    const auto p = places.find(uid);
    return p != places.end() && !(p->second == held[uid].want);
  };
  std::set<std::string> carrying;
  for (const auto& uid : cards)
    if (displaced(uid)) carrying.insert(uid);
  auto& place = sql("UPDATE words SET reg_no = ?, branch_no = ? WHERE uid = ?");
  auto& remember = sql("UPDATE sync_cards SET place_reg = ?, place_branch = ? WHERE uid = ?");
  for (const auto& [uid, key] : moves) {
    place.reset();
    place.bind_all(key.reg_no, key.branch_no, uid).run();
    remember.reset();
    remember.bind_all(key.reg_no, key.branch_no, uid).run();
    const auto& before = held[uid].place;
    if (displaced(uid) || (before && !(*before == held[uid].want))) carrying.insert(uid);
  }

  // A record goes with its card where the card moved from the number it was given under.
  const auto record_key = [&](const std::string& card, const CardKey& given) {
    const auto p = places.find(card);
    if (p == places.end() || !(held[card].want == given)) return given;
    return p->second;
  };
  auto& put = sql("UPDATE tests SET reg_no = ?, branch_no = ? WHERE uid = ? AND (reg_no <> ? OR branch_no <> ?)");
  const auto put_record = [&](const std::string& uid, const CardKey& key) {
    put.reset();
    put.bind_all(key.reg_no, key.branch_no, uid, key.reg_no, key.branch_no).run();
  };
  auto& given = sql("SELECT reg_no, branch_no FROM sync_records WHERE uid = ?");
  for (const auto& [uid, card] : records) {
    // A record arrives under the number it was given.
    if (card.empty() || !displaced(card) || carrying.count(card)) continue;
    given.reset();
    given.bind_all(uid);
    if (!given.step()) continue;
    const CardKey key{given.text(0), given.integer(1)};
    put_record(uid, record_key(card, key));
  }
  auto& of_card = sql("SELECT uid, reg_no, branch_no FROM sync_records WHERE card = ? AND removed = 0");
  for (const auto& card : carrying) {
    of_card.reset();
    of_card.bind_all(card);
    while (of_card.step()) put_record(of_card.text(0), record_key(card, CardKey{of_card.text(1), of_card.integer(2)}));
  }
  local_cards_changed_ = false;
}

// --- a snapshot --------------------------------------------------------------------------

void SyncState::dump(const Emit& emit) {
  for (auto st = db_.prepare("SELECT uid, fields, del_clock FROM sync_cards ORDER BY uid"); st.step();) {
    json change{{"t", "card"}, {"id", st.text(0)}, {"f", json::parse(st.text(1))}};
    if (!st.text_view(2).empty()) change["del"] = st.text(2);
    emit(change);
  }
  std::string columns;
  for (const auto& col : test_columns_) columns += ", t." + col;
  auto st = db_.prepare("SELECT r.uid, r.card, r.reg_no, r.branch_no, r.removed, t.id" + columns +
                        " FROM sync_records r LEFT JOIN tests t ON t.uid = r.uid ORDER BY r.uid");
  while (st.step()) {
    if (st.integer(4) != 0) {
      emit(json{{"t", "rec_del"}, {"id", st.text(0)}});
      continue;
    }
    if (st.is_null(5)) continue;
    json fields = json::object();
    for (size_t i = 0; i < test_columns_.size(); ++i) fields[test_columns_[i]] = value_of(st, static_cast<int>(i) + 6);
    // The number it was given under: where it stands here follows from its card.
    fields["reg_no"] = st.text(2);
    fields["branch_no"] = st.integer(3);
    emit(json{{"t", "rec"}, {"id", st.text(0)}, {"card", st.text(1)}, {"f", std::move(fields)}});
  }
}

}  // namespace lexo
