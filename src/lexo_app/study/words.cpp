#include "lexo_app/study/words.h"

#include "core/clock.h"
#include "core/fill.h"
#include "core/json_value.h"
#include "core/text.h"
#include "lexo_app/store/cards.h"
#include "lexo_app/store/db.h"
#include "lexo_app/store/records.h"
#include "lexo_app/study/card_view.h"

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
  const Latest* l = latest.find(c.reg_no, c.branch_no, kind);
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
    latest = latest_results(db);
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
  json tests = json::array();
  for (auto& r : card_records(db, card->reg_no, card->branch_no, DETAIL_RECORDS))
    tests.push_back(json{{"kind", std::move(r.kind)}, {"done_at", std::move(r.done_at)}, {"result", std::move(r.result)}, {"seq", r.seq}});
  json row = card_object(*card);
  row["tests"] = std::move(tests);
  return json{{"ok", true}, {"row", std::move(row)}};
}

json toggle_check(const json& wid, const json& on) {
  int64_t id = core::json_whole(wid, "wid");
  auto db = connect();
  if (!load_card(db, id)) return json{{"ok", false}, {"message", MSG_NO_CARD}};
  set_checked(db, id, core::script_truth(on), core::now_s());
  auto card = load_card(db, id);
  if (!card) return json{{"ok", false}, {"message", MSG_NO_CARD}};
  return json{{"ok", true}, {"row", card_object(*card)}};
}

json clear_checks() {
  auto db = connect();
  int64_t count = clear_all_checks(db, core::now_s());
  return json{{"ok", true},
              {"count", count},
              {"message", core::fill(MSG_CLEARED, {std::to_string(count)})}};
}

}  // namespace lexo
