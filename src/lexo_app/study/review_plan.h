// What is coming up and what was done: the reviews due on each of the next days, and the
// answers per day of the last year with the streaks of study days.
#pragma once

#include "lexo_app/store/collection.h"

#include <nlohmann/json.hpp>

namespace lexo {

using json = nlohmann::ordered_json;

// Reviews due today (overdue included) and on each of the next 14 days; empty kind: both.
json review_forecast(const Collection& collection, const json& kind);
// Answers per day over the last 365 days, oldest first, with the current and longest streak.
json study_calendar(const Collection& collection, const json& kind);

}  // namespace lexo
