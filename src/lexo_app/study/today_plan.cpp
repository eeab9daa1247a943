/*
 * Counts a day's study work from two sources: the database gives the daily pace and the cards
 * first tested that day, the catalogue gives each card's latest result per kind. today_plan works
 * out the quotas first and lets go of its connection, then walks the cards once per kind and caps
 * the new ones by that kind's quota. The clock is read once per call, so the counts of one plan
 * all belong to the same day.
 */
#include "lexo_app/study/today_plan.h"

#include "core/json_value.h"
#include "lexo_app/store/catalogue.h"
#include "lexo_app/store/db.h"
#include "lexo_app/store/records.h"
#include "lexo_app/study/daily_prefs.h"
#include "lexo_app/study/review_view.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace lexo {

namespace {

// Compared with the stored result text as it stands, so a change of spelling here would stop
// matching the records.
constexpr const char* FORGOT = "忘れてた";
constexpr const char* FIRST_MET = "初めて出会った";

struct DayCounts {
  int64_t due = 0, new_left = 0, relearning = 0;
};

// [midnight of the day, midnight of the next), as the records store times.
std::pair<std::string, std::string> day_bounds(int64_t day) {
  // The day is a running number, so day + 1 needs no care at the end of a month or year.
  return {core::civil_date(day) + " 00:00:00", core::civil_date(day + 1) + " 00:00:00"};
}

int64_t first_tested_on(core::sql::Db& db, const std::string& kind, int64_t day) {
  const auto [from, to] = day_bounds(day);
  return cards_first_tested(db, kind, from, to);
}

json counts_object(const DayCounts& c) {
  return json{{"due", c.due}, {"new_left", c.new_left}, {"relearning", c.relearning}};
}

}  // namespace

int64_t new_quota_left(const Collection& collection, const std::string& kind, const core::CivilTime& now) {
  auto db = collection.connect();
  // The pace can be lowered after cards were tested: a pace of 20 with 25 first tested gives -5,
  // returned as 0.
  return std::max<int64_t>(0, new_per_day(collection, db) - first_tested_on(db, kind, now.day));
}

json today_plan(const Collection& collection, const json& kind) {
  const std::string kind_text = core::json_text(kind);
  const std::vector<std::string> kinds = kind_text == KIND_WORD || kind_text == KIND_EXAMPLE
                                             ? std::vector<std::string>{kind_text}
                                             : std::vector<std::string>{KIND_WORD, KIND_EXAMPLE};
  const core::CivilTime now = civil_now(collection);
  const std::string today_date = core::civil_date(now.day);

  long long per_day = 0;
  std::vector<int64_t> quota;
  {
    auto db = collection.connect();  // a database that cannot be opened fails the call
    per_day = new_per_day(collection, db);
    // Pushed in the order of `kinds`, since the loops below use one index for kinds, quota and
    // counts.
    for (const std::string& k : kinds) quota.push_back(std::max<int64_t>(0, per_day - first_tested_on(db, k, now.day)));
  }

  const std::vector<DayCounts> counts = read_catalogue(
      collection,
      [&](const CatalogueView& view) {
        view.make_memory();
        std::vector<DayCounts> out(kinds.size());
        for (size_t k = 0; k < kinds.size(); ++k) {
          const std::string& kind_k = kinds[k];
          int64_t never_tested = 0;
          for (const Card& c : view.cards) {
            // The cards a test of this kind would ask, as the test selection counts them.
            if (kind_k == KIND_EXAMPLE && c.ex_ja.empty() && c.ex_en.empty()) continue;
            // Looked up per kind: a card tested as a word but never as an example is still new for
            // the example kind.
            const Latest* last = view.latest.find(c.reg_no, c.branch_no, kind_k);
            if (!last) {
              ++never_tested;
              continue;
            }
            if (is_due(last, now)) ++out[k].due;
            // Only a latest result given today counts, found by the date that begins done_at. This
            // test stands apart from is_due, so one card can raise both counts.
            if ((last->result == FORGOT || last->result == FIRST_MET) &&
                std::string_view(last->done_at).substr(0, today_date.size()) == today_date)
              ++out[k].relearning;
          }
          // With 5 left of the pace and 3 cards never tested this gives 3; with 40 never tested it
          // gives 5.
          out[k].new_left = std::min(quota[k], never_tested);
        }
        return out;
      },
      CatalogueLoad::with_memory);

  json plan{{"ok", true}, {"kind", kinds.size() == 1 ? kind_text : std::string()}};
  DayCounts sum;
  json per_kind = json::object();
  for (size_t k = 0; k < kinds.size(); ++k) {
    sum.due += counts[k].due;
    sum.new_left += counts[k].new_left;
    sum.relearning += counts[k].relearning;
    per_kind[kinds[k]] = counts_object(counts[k]);
  }
  plan.update(counts_object(sum));
  plan["new_per_day"] = per_day;
  if (kinds.size() > 1) plan["kinds"] = std::move(per_kind);
  return plan;
}

json today(const Collection& collection) {
  // Read once for both forms, so they name the same day even when the call runs across midnight.
  const std::time_t now = collection.now();
  return json{
      {"ok", true}, {"date", core::format_local(now, "%Y/%m/%d")}, {"iso", core::format_local(now, core::DATE_FMT)}};
}

}  // namespace lexo
