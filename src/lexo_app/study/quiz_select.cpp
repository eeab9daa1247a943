/*
 * Picks the cards of a test, puts them in order and writes them out as JSON text. The catalogue's
 * cards pass through the filters in one sweep, then are ordered, cut to the requested count and
 * written with their latest result and schedule. Memory states are the shared state to watch: due
 * days and recall can be read only after make_memory has run, either for the whole view before
 * filtering or for the chosen cards after the cut. The JSON variant parses the same text, so the
 * two cannot differ in content.
 */
#include "lexo_app/study/quiz_select.h"

#include "core/json_value.h"
#include "core/json_writer.h"
#include "core/text.h"
#include "lexo_app/store/cards.h"
#include "lexo_app/store/catalogue.h"
#include "lexo_app/store/db.h"
#include "lexo_app/store/records.h"
#include "lexo_app/study/answer_modes.h"
#include "lexo_app/study/card_view.h"
#include "lexo_app/study/review_view.h"
#include "lexo_app/study/today_plan.h"
#include "lexo_app/study/weak_words.h"

#include <algorithm>
#include <random>

namespace lexo {

namespace {

constexpr const char* ORDER_RANDOM = "ランダム";
constexpr const char* PICK_NOT_REMEMBERED = "覚えていた以外";
constexpr const char* PICK_NEVER_ASKED = "まだ出していない";
constexpr const char* PICK_DUE = "復習";
constexpr const char* PICK_NEW = "新しい単語";
constexpr const char* PICK_WEAK = "苦手";
constexpr const char* ORDER_FADING = "忘れそうな順";
constexpr const char* REMEMBERED = "覚えていた";

// A fresh engine per call, seeded from the OS, so no two tests share a sequence.
std::mt19937_64 fresh_engine() {
  std::random_device rd;
  // Eight draws feed the seed, since a single one would give the 64-bit engine far fewer possible
  // starting states.
  std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
  return std::mt19937_64(seq);
}

}  // namespace

std::string test_start_text(const Collection& collection, const json& kind, const json& order, const json& pick,
                            const json& count, const json& level, const json& mode) {
  const std::string kind_text = core::json_text(kind);
  const std::string mode_text = answer_mode(core::json_text(mode));
  const std::string pick_text = core::json_text(pick);
  const std::string order_text = core::json_text(order);
  const core::CivilTime now = civil_now(collection);
  const LevelFilter level_filter(level);
  // The collection's test_count setting is handed over as the fallback. The result takes effect
  // only when it is above 0; at 0 the cut further down is skipped.
  const long long n = norm_count(count, collection.settings().test_count);
  collection.connect();  // a database that cannot be opened fails the call as it always did
  // New cards come in the order they were registered, at today's pace.
  const bool new_cards = pick_text == PICK_NEW;
  // Worked out before the catalogue is read, and only for the new-card pick; for other picks the 0
  // is never looked at.
  const int64_t quota = new_cards ? new_quota_left(collection, kind_text, now) : 0;

  // The plain picks and orders read only the latest results; their rows' due day and recall
  // need the states of the chosen cards alone.
  const bool by_memory = pick_text == PICK_DUE || (order_text == ORDER_FADING && !new_cards);

  // The chosen pointers refer to cards inside the view, so the filtering, ordering and writing all
  // happen within this callback and only the finished text leaves it.
  return read_catalogue(collection, [&](const CatalogueView& view) {
    // Must come before the loop: is_due and recall_now throw a logic_error for a graded card whose
    // state has not been made.
    if (by_memory) view.make_memory();
    std::vector<const Card*> chosen;
    chosen.reserve(view.cards.size());
    int64_t left_out = 0, no_form = 0;
    for (const Card& c : view.cards) {
      // An example test needs at least one of the two example texts; a card with just one of them
      // stays in.
      if (kind_text == KIND_EXAMPLE && c.ex_ja.empty() && c.ex_en.empty()) continue;
      if (!level_filter.keeps(c)) continue;
      const Latest* last = view.latest.find(c.reg_no, c.branch_no, kind_text);
      // A card without any result passes this pick too, because only a latest result of REMEMBERED
      // drops it.
      if (pick_text == PICK_NOT_REMEMBERED && last && last->result == REMEMBERED) continue;
      if ((pick_text == PICK_NEVER_ASKED || new_cards) && last) continue;
      if (pick_text == PICK_DUE && !is_due(last, now)) continue;
      if (pick_text == PICK_WEAK && !is_weak(card_lapses(view.latest, c))) continue;
      // Kept as the last filter so that left_out counts just the cards that would otherwise have
      // been asked. no_form is a part of left_out, not an addition to it: 5 misfits with 2 lacking
      // a form give 5 and 2.
      if (const ModeFit fit = card_fits_mode(c, mode_text, kind_text); fit != ModeFit::fits) {
        ++left_out;
        if (fit == ModeFit::no_form) ++no_form;
        continue;
      }
      chosen.push_back(&c);
    }
    if (new_cards) {
      // New cards ignore the requested order. The quota applies first and the count afterwards, so
      // 8 candidates with a quota of 5 and a count of 3 end as 3; a quota of 0 leaves none.
      if (static_cast<size_t>(quota) < chosen.size()) chosen.resize(static_cast<size_t>(quota));
    } else if (order_text == ORDER_RANDOM) {
      auto engine = fresh_engine();
      std::shuffle(chosen.begin(), chosen.end(), engine);
    } else if (order_text == ORDER_FADING) {
      // Never-graded cards have nothing to forget yet: after every graded one.
      std::vector<std::pair<double, const Card*>> keyed;
      keyed.reserve(chosen.size());
      for (const Card* c : chosen)
        keyed.emplace_back(recall_now(view.latest.find(c->reg_no, c->branch_no, kind_text), now).value_or(2.0), c);
      // Lowest recall first. A probability does not exceed 1, so the 2.0 given to cards without a
      // state puts them last: 0.9, 2.0, 0.4 becomes 0.4, 0.9, 2.0. The stable sort leaves ties in
      // catalogue order.
      std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (size_t i = 0; i < keyed.size(); ++i) chosen[i] = keyed[i].second;
    }
    // Cutting after the ordering is what makes these the first n of the shuffled or fading order;
    // cutting earlier would only ever offer the front of the catalogue.
    if (n > 0 && static_cast<size_t>(n) < chosen.size()) chosen.resize(static_cast<size_t>(n));
    // Still needed before the rows are written, as due_at_text and recall_value read the states.
    // Coming after the cut, it covers only the cards that are shown.
    if (!by_memory) view.make_memory(chosen, kind_text);

    core::JsonWriter out;
    out.begin_object();
    out.key("ok");
    out.boolean(true);
    out.key("kind");
    out.string(kind_text);
    out.key("rows");
    out.begin_array();
    int64_t no = 0;
    for (const Card* c : chosen) {
      const Latest* last = view.latest.find(c->reg_no, c->branch_no, kind_text);
      out.begin_object();
      write_card_fields(out, *c);
      out.key("no");
      out.integer(++no);
      out.key("last_result");
      out.string(last ? last->result : std::string());
      out.key("last_at");
      // Sixteen characters keep the date, hour and minute and drop the seconds.
      out.string(last ? core::first_chars(last->done_at, 16) : std::string());
      out.key("due_at");
      out.string(due_at_text(last));
      out.key("recall");
      // The value is either a number or null, so it is dumped as JSON and written raw; as a string
      // it would arrive quoted.
      out.raw(recall_value(last, now).dump());
      out.end_object();
    }
    out.end_array();
    out.key("count");
    out.integer(no);
    out.key("level");
    out.string(core::json_text(level));
    // Self-graded tests carry none of these keys, so a reader must treat them as optional.
    if (mode_text != MODE_SELF) {
      out.key("mode");
      out.string(mode_text);
      out.key("left_out");
      out.integer(left_out);
      if (mode_text == MODE_CLOZE) {
        out.key("no_form");
        out.integer(no_form);
      }
    }
    out.end_object();
    return std::move(out.text());
  });
}

json test_start(const Collection& collection, const json& kind, const json& order, const json& pick, const json& count,
                const json& level, const json& mode) {
  return json::parse(test_start_text(collection, kind, order, pick, count, level, mode));
}

}  // namespace lexo
