#include "lexo_app/store/catalogue.h"

#include "core/text.h"
#include "core/json_value.h"
#include "lexo_app/store/db.h"

#include <algorithm>
#include <tuple>

namespace lexo {

namespace {

constexpr const char* CARD_COLUMNS =
    "id, reg_no, branch_no, level, word, pos, ja, en, ex_en, ex_ja, note, "
    "checked, check_count, last_check_at, created_at, updated_at";

constexpr const char* NO_LEVEL = "未設定";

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

std::vector<Card> load_cards(core::sql::Db& db) {
  auto st = db.prepare(std::string("SELECT ") + CARD_COLUMNS + " FROM words ORDER BY reg_no, branch_no");
  std::vector<Card> cards;
  while (st.step()) cards.push_back(read_card(st));
  return cards;
}

std::optional<Card> load_card(core::sql::Db& db, int64_t id) {
  auto st = db.prepare(std::string("SELECT ") + CARD_COLUMNS + " FROM words WHERE id = ?");
  st.bind_all(id);
  if (!st.step()) return std::nullopt;
  return read_card(st);
}

void append_new_key(json& object, const char* key, json value) {
  auto& keys = static_cast<json::object_t::Container&>(object.get_ref<json::object_t&>());
  keys.emplace_back(key, std::move(value));
}

json card_object(Card&& c) {
  json o = json::object();
  static_cast<json::object_t::Container&>(o.get_ref<json::object_t&>()).reserve(20);
  std::string last_check = core::first_chars(c.last_check_at, 16);
  append_new_key(o, "id", c.id);
  append_new_key(o, "reg_no", std::move(c.reg_no));
  append_new_key(o, "branch_no", c.branch_no);
  append_new_key(o, "level", std::move(c.level));
  append_new_key(o, "word", std::move(c.word));
  append_new_key(o, "pos", std::move(c.pos));
  append_new_key(o, "ja", std::move(c.ja));
  append_new_key(o, "en", std::move(c.en));
  append_new_key(o, "ex_en", std::move(c.ex_en));
  append_new_key(o, "ex_ja", std::move(c.ex_ja));
  append_new_key(o, "note", std::move(c.note));
  append_new_key(o, "checked", c.checked);
  append_new_key(o, "check_count", c.check_count);
  append_new_key(o, "last_check_at", std::move(c.last_check_at));
  append_new_key(o, "created_at", c.created_at ? json(std::move(*c.created_at)) : json(nullptr));
  append_new_key(o, "updated_at", c.updated_at ? json(std::move(*c.updated_at)) : json(nullptr));
  append_new_key(o, "last_check", std::move(last_check));
  return o;
}

json card_object(const Card& c) { return card_object(Card(c)); }

void LatestResults::put(const std::string& reg_no, int64_t branch_no, const std::string& kind, Latest latest) {
  entries_.push_back(Entry{reg_no, branch_no, kind, std::move(latest)});
}

namespace {
auto key_tie(const std::string& reg_no, const int64_t& branch_no, const std::string& kind) {
  return std::tie(reg_no, branch_no, kind);
}
}  // namespace

void LatestResults::seal() {
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    return key_tie(a.reg_no, a.branch_no, a.kind) < key_tie(b.reg_no, b.branch_no, b.kind);
  });
}

const Latest* LatestResults::find(const Card& c, const std::string& kind) const {
  auto wanted = key_tie(c.reg_no, c.branch_no, kind);
  auto it = std::lower_bound(entries_.begin(), entries_.end(), wanted, [](const Entry& e, const auto& w) {
    return key_tie(e.reg_no, e.branch_no, e.kind) < w;
  });
  if (it == entries_.end() || key_tie(it->reg_no, it->branch_no, it->kind) != wanted) return nullptr;
  return &it->latest;
}

LatestResults _last_results(core::sql::Db& db) {
  auto st = db.prepare(
      "SELECT t.reg_no, t.branch_no, t.kind, t.result, t.done_at FROM tests t "
      "JOIN (SELECT MAX(id) AS id FROM tests GROUP BY reg_no, branch_no, kind) newest "
      "ON t.id = newest.id");
  LatestResults out;
  while (st.step()) out.put(st.text(0), st.integer(1), st.text(2), Latest{st.text(3), st.text(4)});
  out.seal();
  return out;
}

LevelFilter::LevelFilter(const json& level) {
  std::string text = core::trim(core::json_text(level));
  if (text == NO_LEVEL) {
    mode_ = Mode::unset;
  } else if (!text.empty()) {
    level_ = norm_level(json(text));
    if (!level_.empty()) mode_ = Mode::one;
  }
}

bool LevelFilter::keeps(const Card& c) const {
  switch (mode_) {
    case Mode::unset: return c.level.empty();
    case Mode::one: return c.level == level_;
    case Mode::all: break;
  }
  return true;
}

}  // namespace lexo
