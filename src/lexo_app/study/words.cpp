#include "lexo_app/study/words.h"

#include "core/clock.h"
#include "core/fill.h"
#include "core/json_value.h"
#include "core/json_writer.h"
#include "core/text.h"
#include "lexo_app/store/cards.h"
#include "lexo_app/store/catalogue.h"
#include "lexo_app/store/db.h"
#include "lexo_app/store/records.h"
#include "lexo_app/study/card_view.h"
#include "lexo_app/study/review_view.h"
#include "lexo_app/study/weak_words.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

namespace lexo {

namespace {

constexpr const char* MSG_NO_CARD = "その単語は見つかりません";
constexpr const char* MSG_CLEARED = "チェックを %d 件外しました";
constexpr int DETAIL_RECORDS = 30;
constexpr const char* ORDER_RELEVANCE = "関連順";
constexpr uint8_t RELEVANCE_GROUPS = 4;
constexpr const char* ONLY_WEAK = "weak";

// The latest results of the cards in order, their lookups asked for some cards ahead so that
// the waits on memory of several cards overlap.
class LatestAhead {
 public:
  // From card `first` on.
  LatestAhead(const LatestResults& latest, const std::vector<Card>& cards, size_t first)
      : latest_(latest), cards_(cards) {
    for (size_t i = first; i < std::min(cards.size(), first + 2 * AHEAD); ++i) ask(i);
  }

  // Card i's results of both kinds; i counts up from `first` without gaps.
  std::pair<const Latest*, const Latest*> of(size_t i) {
    if (i + 2 * AHEAD < cards_.size()) ask(i + 2 * AHEAD);
    if (i + AHEAD < cards_.size())
      for (int k = 0; k < 2; ++k) latest_.prefetch_key(hashes_[(i + AHEAD) % RING][k]);
    const Card& c = cards_[i];
    return {latest_.find(hashes_[i % RING][0], c.reg_no, c.branch_no, KIND_WORD),
            latest_.find(hashes_[i % RING][1], c.reg_no, c.branch_no, KIND_EXAMPLE)};
  }

  // Without looking ahead.
  static std::pair<const Latest*, const Latest*> of(const LatestResults& latest, const Card& c) {
    return {latest.find(c.reg_no, c.branch_no, KIND_WORD), latest.find(c.reg_no, c.branch_no, KIND_EXAMPLE)};
  }

  static const std::string& text(const Latest* l) {
    static const std::string none;
    return l ? l->result : none;
  }

 private:
  static constexpr size_t AHEAD = 8;
  static constexpr size_t RING = 2 * AHEAD + 1;

  void ask(size_t i) {
    const Card& c = cards_[i];
    for (int k = 0; k < 2; ++k) {
      hashes_[i % RING][k] = LatestResults::hash_of(c.reg_no, c.branch_no, k == 0 ? KIND_WORD : KIND_EXAMPLE);
      latest_.prefetch(hashes_[i % RING][k]);
    }
  }

  const LatestResults& latest_;
  const std::vector<Card>& cards_;
  uint64_t hashes_[RING][2] = {};
};

// At least the list's length unless many fields need escapes: the fields of the cards that
// may be shown, and for each its keys, punctuation, numbers and latest results.
size_t text_room(const CatalogueView& view, int64_t max_rows) {
  constexpr size_t PER_CARD = 512;
  const size_t shown = max_rows > 0 ? std::min<size_t>(view.cards.size(), static_cast<size_t>(max_rows))
                                    : view.cards.size();
  size_t room = 64;
  for (size_t i = 0; i < shown; ++i) {
    const Card& c = view.cards[i];
    room += PER_CARD + c.reg_no.size() + c.level.size() + c.word.size() + c.pos.size() + c.ja.size() + c.en.size() +
            c.ex_en.size() + c.ex_ja.size() + c.note.size() + c.last_check_at.size();
  }
  return room;
}

// 0: the headword (lowered) is the needle, 1: it begins with it, 2: it holds it, 3: another
// field does.
uint8_t relevance_group(std::string_view headword, std::string_view needle) {
  if (headword == needle) return 0;
  if (headword.starts_with(needle)) return 1;
  if (headword.find(needle) != std::string_view::npos) return 2;
  return 3;
}

}  // namespace

std::string list_words_text(const Collection& collection, const json& q, const json& only, const json& limit,
                            const json& level, const json& order, const json& offset) {
  const int64_t max_rows = core::json_whole(limit, "limit");
  const int64_t skip = std::max<int64_t>(0, core::json_whole(offset, "offset"));
  const std::string needle = core::to_lower(core::trim(core::json_text(q)));
  // A needle with a NUL could span two fields of the joined search text.
  const bool joined_search = needle.find('\0') == std::string::npos;
  const std::string only_text = core::json_text(only);
  const LevelFilter level_filter(level);
  const bool by_relevance = !needle.empty() && core::json_text(order) == ORDER_RELEVANCE;
  collection.connect();  // a database that cannot be opened fails the call as it always did

  return read_catalogue(collection, [&](const CatalogueView& view) {
    // Every match first, for the exact total and the order; only the page asked for is written.
    std::vector<uint32_t> matches;
    std::vector<uint8_t> groups;
    const std::vector<std::string>* search = !needle.empty() && joined_search ? &view.search() : nullptr;
    for (size_t i = 0; i < view.cards.size(); ++i) {
      const Card& c = view.cards[i];
      if (!needle.empty()) {
        const bool hit = search ? (*search)[i].find(needle) != std::string::npos : any_field_holds(c, needle);
        if (!hit) continue;
      }
      if (!level_filter.keeps(c)) continue;
      if (only_text == "checked" && !c.checked) continue;
      if (only_text == "unchecked" && c.checked) continue;
      if (only_text == ONLY_WEAK && !is_weak(card_lapses(view.latest, c))) continue;
      matches.push_back(static_cast<uint32_t>(i));
      if (by_relevance) {
        // The joined search text begins with the lowered headword.
        const std::string lowered = search ? std::string() : core::to_lower(c.word);
        const std::string_view headword = search ? std::string_view((*search)[i]).substr(0, (*search)[i].find('\0'))
                                                 : std::string_view(lowered);
        groups.push_back(relevance_group(headword, needle));
      }
    }
    if (by_relevance) {
      std::vector<uint32_t> ranked;
      ranked.reserve(matches.size());
      for (uint8_t g = 0; g < RELEVANCE_GROUPS; ++g)
        for (size_t m = 0; m < matches.size(); ++m)
          if (groups[m] == g) ranked.push_back(matches[m]);
      matches = std::move(ranked);
    }
    const size_t total = matches.size();
    const size_t first = std::min(total, static_cast<size_t>(skip));
    const size_t end = max_rows > 0 ? std::min(total, first + static_cast<size_t>(max_rows)) : total;

    core::JsonWriter out;
    // Growing a text of tens of megabytes by doubling copies it and holds both copies at once;
    // room never written costs no memory.
    out.text().reserve(text_room(view, max_rows));
    out.begin_object();
    out.key("rows");
    out.begin_array();
    // Looking ahead pays when most cards are shown in their own order; a search or filter
    // looks up only its hits.
    std::optional<LatestAhead> ahead;
    if (needle.empty() && only_text.empty() && level_filter.keeps_all()) ahead.emplace(view.latest, view.cards, first);
    for (size_t m = first; m < end; ++m) {
      const Card& c = view.cards[matches[m]];
      const auto [last_word, last_ex] = ahead ? ahead->of(matches[m]) : LatestAhead::of(view.latest, c);
      out.begin_object();
      write_card_fields(out, c);
      out.key("no");
      out.integer(static_cast<int64_t>(m + 1));
      out.key("last_word");
      out.string(LatestAhead::text(last_word));
      out.key("last_ex");
      out.string(LatestAhead::text(last_ex));
      out.key("weak");
      out.boolean(is_weak(card_lapses(last_word, last_ex)));
      out.end_object();
    }
    out.end_array();
    out.key("cut");
    out.boolean(end < total);
    out.key("limit");
    out.integer(max_rows);
    out.key("total");
    out.integer(static_cast<int64_t>(total));
    out.end_object();
    return std::move(out.text());
  });
}

json list_words(const Collection& collection, const json& q, const json& only, const json& limit, const json& level,
                const json& order, const json& offset) {
  return json::parse(list_words_text(collection, q, only, limit, level, order, offset));
}

json word_detail(const Collection& collection, const json& wid) {
  int64_t id = core::json_whole(wid, "wid");
  auto db = collection.connect();
  auto card = load_card(db, id);
  if (!card) return json{{"ok", false}, {"message", MSG_NO_CARD}};
  json tests = json::array();
  for (auto& r : card_records(db, card->reg_no, card->branch_no, DETAIL_RECORDS))
    tests.push_back(json{{"kind", std::move(r.kind)},
                         {"done_at", std::move(r.done_at)},
                         {"result", std::move(r.result)},
                         {"seq", r.seq}});
  json row = card_object(*card);
  row["tests"] = std::move(tests);
  const core::CivilTime now = civil_now(collection);
  read_catalogue(collection, [&](const CatalogueView& view) {
    for (const auto& [kind, due_key, recall_key] :
         {std::tuple{KIND_WORD, "due_word", "recall_word"}, std::tuple{KIND_EXAMPLE, "due_ex", "recall_ex"}}) {
      view.make_memory({&*card}, kind);
      const Latest* last = view.latest.find(card->reg_no, card->branch_no, kind);
      row[due_key] = due_at_text(last);
      row[recall_key] = recall_value(last, now);
    }
    const uint32_t lapses = card_lapses(view.latest, *card);
    row["lapses"] = lapses;
    row["weak"] = is_weak(lapses);
  });
  return json{{"ok", true}, {"row", std::move(row)}};
}

json toggle_check(const Collection& collection, const json& wid, const json& on) {
  int64_t id = core::json_whole(wid, "wid");
  auto db = collection.connect();
  if (!load_card(db, id)) return json{{"ok", false}, {"message", MSG_NO_CARD}};
  set_checked(db, id, core::script_truth(on), collection.now_text());
  auto card = load_card(db, id);
  if (!card) return json{{"ok", false}, {"message", MSG_NO_CARD}};
  return json{{"ok", true}, {"row", card_object(*card)}};
}

json clear_checks(const Collection& collection) {
  auto db = collection.connect();
  int64_t count = clear_all_checks(db, collection.now_text());
  return json{{"ok", true}, {"count", count}, {"message", core::fill(MSG_CLEARED, {std::to_string(count)})}};
}

}  // namespace lexo
