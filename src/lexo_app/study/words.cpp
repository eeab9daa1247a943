#include "lexo_app/study/words.h"
#include "core/fill.h"

#include "core/clock.h"
#include "core/text.h"
#include "core/json_value.h"
#include "lexo_app/store/catalogue.h"
#include "lexo_app/store/db.h"

#include <string_view>

namespace lexo {

namespace {

constexpr const char* KIND_WORD = "単語";
constexpr const char* KIND_EXAMPLE = "例文";
constexpr const char* MSG_NO_CARD = "その単語は見つかりません";
constexpr const char* MSG_CLEARED = "チェックを %d 件外しました";
constexpr int DETAIL_RECORDS = 30;

// Most fields are plain ASCII; lowering those byte-wise saves an ICU round trip per field.
std::string lowered(std::string_view s) {
  for (unsigned char ch : s)
    if (ch >= 0x80) return core::to_lower(s);
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

bool matches(const Card& c, const std::string& needle) {
  for (const std::string* f : {&c.word, &c.pos, &c.ja, &c.en, &c.ex_en, &c.ex_ja, &c.note, &c.reg_no, &c.level})
    if (lowered(*f).find(needle) != std::string::npos) return true;
  return false;
}

json latest_text(const LatestResults& latest, const Card& c, const char* kind) {
  const Latest* l = latest.find(c, kind);
  return l ? l->result : std::string();
}

}  // namespace

json list_words(const json& q, const json& only, const json& limit, const json& level) {
  int64_t max_rows = core::json_whole(limit, "limit");
  std::string needle = lowered(core::trim(core::json_text(q)));
  std::string only_text = core::json_text(only);
  LevelFilter level_filter(level);

  std::vector<Card> cards;
  LatestResults latest;
  {
    auto db = connect();
    latest = _last_results(db);
    cards = load_cards(db);
  }

  json rows = json::array();
  bool cut = false;
  int64_t no = 0;
  for (Card& c : cards) {
    if (!needle.empty() && !matches(c, needle)) continue;
    if (!level_filter.keeps(c)) continue;
    if (only_text == "checked" && !c.checked) continue;
    if (only_text == "unchecked" && c.checked) continue;
    if (max_rows > 0 && no == max_rows) {
      cut = true;
      break;
    }
    json last_word = latest_text(latest, c, KIND_WORD);
    json last_ex = latest_text(latest, c, KIND_EXAMPLE);
    json row = card_object(std::move(c));
    append_new_key(row, "no", ++no);
    append_new_key(row, "last_word", std::move(last_word));
    append_new_key(row, "last_ex", std::move(last_ex));
    rows.push_back(std::move(row));
  }
  return json{{"rows", std::move(rows)}, {"cut", cut}, {"limit", max_rows}};
}

json word_detail(const json& wid) {
  int64_t id = core::json_whole(wid, "wid");
  auto db = connect();
  auto card = load_card(db, id);
  if (!card) return json{{"ok", false}, {"message", MSG_NO_CARD}};
  auto st = db.prepare(
      "SELECT kind, done_at, result, seq FROM tests WHERE reg_no = ? AND branch_no = ? "
      "ORDER BY done_at DESC, id DESC LIMIT ?");
  st.bind_all(card->reg_no, card->branch_no, DETAIL_RECORDS);
  json tests = json::array();
  while (st.step())
    tests.push_back(json{{"kind", st.text(0)}, {"done_at", st.text(1)}, {"result", st.text(2)}, {"seq", st.integer(3)}});
  json row = card_object(*card);
  row["tests"] = std::move(tests);
  return json{{"ok", true}, {"row", std::move(row)}};
}

json toggle_check(const json& wid, const json& on) {
  int64_t id = core::json_whole(wid, "wid");
  auto db = connect();
  if (!load_card(db, id)) return json{{"ok", false}, {"message", MSG_NO_CARD}};
  std::string t = core::now_s();
  if (core::script_truth(on)) {
    auto st = db.prepare(
        "UPDATE words SET checked = 1, check_count = check_count + 1, last_check_at = ?, updated_at = ? WHERE id = ?");
    st.bind_all(t, t, id).run();
  } else {
    auto st = db.prepare("UPDATE words SET checked = 0, updated_at = ? WHERE id = ?");
    st.bind_all(t, id).run();
  }
  auto card = load_card(db, id);
  if (!card) return json{{"ok", false}, {"message", MSG_NO_CARD}};
  return json{{"ok", true}, {"row", card_object(*card)}};
}

json clear_checks() {
  auto db = connect();
  core::sql::Transaction tx(db, true);
  auto count_st = db.prepare("SELECT COUNT(*) FROM words WHERE checked = 1");
  count_st.step();
  int64_t count = count_st.integer(0);
  auto st = db.prepare("UPDATE words SET checked = 0, updated_at = ? WHERE checked = 1");
  st.bind_all(core::now_s()).run();
  tx.commit();
  return json{{"ok", true},
              {"count", count},
              {"message", core::fill(MSG_CLEARED, {std::to_string(count)})}};
}

}  // namespace lexo
