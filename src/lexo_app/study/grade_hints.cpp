/*
 * Works out how long each grade would put off a card's next review, and words it for the learner.
 * The memory state comes from the newest record of the card in the given kind; next_state is tried
 * on that same state with each grade in turn, and the days from today to the resulting due day go
 * through come_back_text.
 */
#include "lexo_app/study/grade_hints.h"

#include "core/json_value.h"
#include "lexo_app/store/cards.h"
#include "lexo_app/store/db.h"
#include "lexo_app/store/memory_model.h"
#include "lexo_app/store/records.h"
#include "lexo_app/study/review_view.h"

#include <algorithm>
#include <cmath>

namespace lexo {

namespace {

constexpr const char* MSG_NO_CARD = "その単語は見つかりません";
constexpr const char* IN_SESSION = "10分後";
constexpr int64_t DAYS_SHOWN_AS_DAYS = 30;
constexpr int64_t DAYS_IN_YEAR = 365;
// The mean length of a month, about 30.4 days.
constexpr double DAYS_IN_MONTH = 365.0 / 12.0;

}  // namespace

// Days below 1 are shown as 1. By rounding, 31 days is 1か月後, 46 days (1.51 months) is 2か月後 and 365
// days is 12か月後; 366 days is 1年後 and 548 days (1.501 years) is 2年後.
std::string come_back_text(bool relearns, int64_t days) {
  if (relearns) return IN_SESSION;
  days = std::max<int64_t>(1, days);
  if (days <= DAYS_SHOWN_AS_DAYS) return std::to_string(days) + "日後";
  if (days <= DAYS_IN_YEAR) {
    const auto months = std::max<long long>(1, std::llround(static_cast<double>(days) / DAYS_IN_MONTH));
    return std::to_string(months) + "か月後";
  }
  const auto years = std::max<long long>(1, std::llround(static_cast<double>(days) / DAYS_IN_YEAR));
  return std::to_string(years) + "年後";
}

json grade_hints(const Collection& collection, const json& reg_no, const json& branch_no, const json& kind) {
  const std::string reg = core::json_text(reg_no);
  const int64_t branch_value = core::json_whole(branch_no, "branch_no", 1);
  // Branch 0 means the first branch, just as an absent one does.
  const int64_t branch = branch_value == 0 ? 1 : branch_value;
  const std::string kind_text = core::json_text(kind);
  const std::string now_text = collection.now_text();
  const core::CivilTime now = civil_now(collection);
  const double retention = collection.settings().retention;
  const MemoryParams params = collection.memory_params();

  auto db = collection.connect();
  if (!card_id(db, reg, branch)) return json{{"ok", false}, {"message", MSG_NO_CARD}};
  const auto newest = newest_record(db, reg, branch, kind_text, retention, params);
  // A card without a record in this kind has no state, and next_state is then given none to start
  // from.
  const std::optional<MemoryState> state = newest ? newest->memory : std::nullopt;

  json hints = json::array();
  for (const std::string& grade : LEVELS) {
    // A lapse is asked again in the session until it is recalled, whatever the model says.
    const bool relearns = rating_of(grade) == Rating::again;
    const auto next = next_state(state, grade, now_text, retention, params);
    // Without a next state the text falls back to one day; for a lapse the days are ignored.
    hints.push_back(json{{"result", grade}, {"text", come_back_text(relearns, next ? next->due_day - now.day : 1)}});
  }
  return json{{"ok", true}, {"hints", std::move(hints)}};
}

}  // namespace lexo
