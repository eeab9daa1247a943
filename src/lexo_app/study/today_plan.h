// Today's work per test kind: the reviews due, the new cards left of the daily pace and the
// cards being relearned, and today's date, all as the collection's clock says at the call.
#pragma once

#include "core/clock.h"
#include "lexo_app/store/collection.h"

#include <nlohmann/json.hpp>

#include <string>

namespace lexo {

using json = nlohmann::ordered_json;

// The daily pace less the cards of this kind first tested on `now`'s day; never below 0.
int64_t new_quota_left(const Collection& collection, const std::string& kind, const core::CivilTime& now);

// {due, new_left, relearning, new_per_day} of one kind ("単語" or "例文"); any other kind gives
// the sums over both with each kind's counts under "kinds".
json today_plan(const Collection& collection, const json& kind);

// Today as the page shows it (YYYY/MM/DD) and as ISO (YYYY-MM-DD).
json today(const Collection& collection);

}  // namespace lexo
