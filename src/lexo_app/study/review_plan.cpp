/*
 * Looks ahead and back over the study days: how many reviews fall due on each coming day, and how
 * many answers were given on each past day. The forecast reads the memory states of the
 * catalogue's cards, while the calendar reads the record log and derives the streaks from it. Both
 * count in whole civil day numbers, which makes neighbouring days differ by exactly 1, and turn
 * them into dates only on output.
 */
#include "lexo_app/study/review_plan.h"

#include "core/clock.h"
#include "core/json_value.h"
#include "lexo_app/store/catalogue.h"
#include "lexo_app/store/db.h"
#include "lexo_app/store/records.h"
#include "lexo_app/study/review_view.h"

#include <algorithm>
#include <map>
#include <vector>

namespace lexo {

namespace {

constexpr int FORECAST_DAYS = 14;
constexpr int CALENDAR_DAYS = 365;

std::vector<std::string> kinds_of(const std::string& kind) {
  if (kind.empty()) return {KIND_WORD, KIND_EXAMPLE};
  return {kind};
}

json day_entry(int64_t day, int64_t count) { return json{{"d", core::civil_date(day)}, {"c", count}}; }

}  // namespace

json review_forecast(const Collection& collection, const json& kind) {
  const std::string kind_text = core::json_text(kind);
  const core::CivilTime now = civil_now(collection);
  collection.connect();  // a database that cannot be opened fails the call
  const std::vector<int64_t> due = read_catalogue(collection, [&](const CatalogueView& view) {
    // Comes before the loop because a result's memory is empty until its state has been made, and
    // every card would then be passed over.
    view.make_memory();
    // One slot more than FORECAST_DAYS, as slot 0 is today. A card can add to the same slot once
    // per kind.
    std::vector<int64_t> due(FORECAST_DAYS + 1, 0);
    for (const std::string& k : kinds_of(kind_text)) {
      for (const Card& c : view.cards) {
        // The cards a test of this kind would ask, as the test selection counts them.
        if (k == KIND_EXAMPLE && c.ex_ja.empty() && c.ex_en.empty()) continue;
        const Latest* last = view.latest.find(c.reg_no, c.branch_no, k);
        if (!last || !last->memory) continue;
        // Overdue cards fall into today: on day 100 a card due on day 97 gives 0. One due on day
        // 114 lands in the last slot, and one due on day 115 is not counted.
        const int64_t ahead = std::max<int64_t>(0, last->memory->due_day - now.day);
        if (ahead <= FORECAST_DAYS) ++due[static_cast<size_t>(ahead)];
      }
    }
    return due;
  });
  json days = json::array();
  for (int i = 0; i <= FORECAST_DAYS; ++i) days.push_back(day_entry(now.day + i, due[static_cast<size_t>(i)]));
  return json{{"ok", true}, {"kind", kind_text}, {"today", due[0]}, {"days", std::move(days)}};
}

json study_calendar(const Collection& collection, const json& kind) {
  const std::string kind_text = core::json_text(kind);
  const int64_t today = civil_now(collection).day;
  std::map<int64_t, int64_t> per_day;  // only days up to today: a clock set back may leave later ones
  {
    auto db = collection.connect();
    for (const auto& [date, count] : log_day_counts(db, LogRange{kind_text, "", "", std::nullopt}, -1)) {
      // The log gives a bare date, so midnight is added to form the full time that parse_civil
      // takes. A date that does not parse is skipped.
      const auto day = core::parse_civil(date + " 00:00:00");
      if (day && day->day <= today) per_day[day->day] += count;
    }
  }
  json days = json::array();
  int64_t total = 0;
  // The window includes today, hence the + 1: it runs from today - 364 to today, 365 entries, with
  // days without answers written as 0. The total covers this window only, while the streaks below
  // use all of per_day.
  for (int64_t d = today - CALENDAR_DAYS + 1; d <= today; ++d) {
    const auto it = per_day.find(d);
    const int64_t c = it == per_day.end() ? 0 : it->second;
    total += c;
    days.push_back(day_entry(d, c));
  }
  // Today without answers yet does not break the streak that ran up to yesterday.
  int64_t current = 0;
  // Counts back until a day is missing. With answers on days 8 and 9 and today being 10, it starts
  // at 9 and gives 2.
  for (int64_t d = per_day.count(today) ? today : today - 1; per_day.count(d); --d) ++current;
  int64_t longest = 0, run = 0, previous = 0;
  for (const auto& [d, c] : per_day) {
    // Relies on the map giving its days in ascending order. Days 3, 4, 5, 8, 9 give runs of 1, 2,
    // 3, 1, 2, so the longest is 3.
    run = run > 0 && d == previous + 1 ? run + 1 : 1;
    longest = std::max(longest, run);
    previous = d;
  }
  return json{{"ok", true},     {"kind", kind_text},         {"days", std::move(days)},
              {"total", total}, {"current_streak", current}, {"longest_streak", longest}};
}

}  // namespace lexo
