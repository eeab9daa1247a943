/*
 * Builds a test from the stored cards and their latest results: it loads both, filters the cards,
 * shuffles them if asked, cuts the list to the count and turns each card into a JSON row. The
 * chosen list holds pointers into the loaded cards, so those must stay in place until the rows are
 * made. Making a row empties its card, so this is the last use of it.
 */
#include "lexo_app/study/test_select.h"

#include "core/json_value.h"
#include "core/text.h"
#include "lexo_app/store/cards.h"
#include "lexo_app/store/db.h"
#include "lexo_app/store/records.h"
#include "lexo_app/study/card_view.h"

#include <algorithm>
#include <random>

namespace lexo {

namespace {

constexpr const char* KIND_EXAMPLE = "例文";
constexpr const char* ORDER_RANDOM = "ランダム";
constexpr const char* PICK_NOT_REMEMBERED = "覚えていた以外";
constexpr const char* PICK_NEVER_ASKED = "まだ出していない";
constexpr const char* REMEMBERED = "覚えていた";

// A fresh engine per call, seeded from the OS, so no two tests share a sequence.
std::mt19937_64 fresh_engine() {
  std::random_device rd;
  // Eight draws give the seed more variety than the single value the engine could be started with.
  std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
  return std::mt19937_64(seq);
}

}  // namespace

json test_start(const json& kind, const json& order, const json& pick, const json& count, const json& level) {
  std::string kind_text = core::json_text(kind);
  std::string pick_text = core::json_text(pick);
  LevelFilter level_filter(level);
  long long n = norm_count(count);

  std::vector<Card> cards;
  // Declared outside the block so that both outlive the connection, which is needed only for
  // loading.
  LatestResults latest;
  {
    auto db = connect();
    latest = latest_results(db);
    cards = load_cards(db);
  }

  // Pointers spare copying whole cards during the shuffle. The cards vector must not grow or
  // shrink from here on, or they would dangle.
  std::vector<Card*> chosen;
  chosen.reserve(cards.size());
  for (Card& c : cards) {
    if (kind_text == KIND_EXAMPLE && c.ex_ja.empty() && c.ex_en.empty()) continue;
    if (!level_filter.keeps(c)) continue;
    const Latest* last = latest.find(c.reg_no, c.branch_no, kind_text);
    // A card that was never graded passes this pick as well, since only a latest result of
    // REMEMBERED excludes it.
    if (pick_text == PICK_NOT_REMEMBERED && last && last->result == REMEMBERED) continue;
    if (pick_text == PICK_NEVER_ASKED && last) continue;
    chosen.push_back(&c);
  }
  if (core::json_text(order) == ORDER_RANDOM) {
    auto engine = fresh_engine();
    std::shuffle(chosen.begin(), chosen.end(), engine);
  }
  // After the shuffle, so a random test draws from all matching cards. Without a shuffle the first
  // n in load order remain, and an n of 0 keeps them all.
  if (n > 0 && static_cast<size_t>(n) < chosen.size()) chosen.resize(static_cast<size_t>(n));

  json rows = json::array();
  int64_t no = 0;
  for (Card* c : chosen) {
    // Looked up before the card is moved from below, because the search needs its reg_no. The
    // result itself lives in latest and is not touched by the move.
    const Latest* last = latest.find(c->reg_no, c->branch_no, kind_text);
    json row = card_object(std::move(*c));
    append_new_key(row, "no", ++no);
    append_new_key(row, "last_result", last ? last->result : std::string());
    append_new_key(row, "last_at", last ? core::first_chars(last->done_at, 16) : std::string());
    rows.push_back(std::move(row));
  }
  return json{{"ok", true},
              {"kind", kind_text},
              {"rows", std::move(rows)},
              {"count", no},
              {"level", core::json_text(level)}};
}

}  // namespace lexo
