// A card's review schedule as the page sees it: when it is due and how likely it is to be
// recalled now, per test kind.
#pragma once

#include "core/clock.h"
#include "lexo_app/store/collection.h"
#include "lexo_app/store/records.h"

#include <nlohmann/json.hpp>

#include <string>

namespace lexo {

using json = nlohmann::ordered_json;

// Each of these needs the result's memory state made (CatalogueView::make_memory).

// The collection's clock now, as the model counts time.
core::CivilTime civil_now(const Collection& collection);
// The due time as FMT (midnight of the due day); empty when never graded.
std::string due_at_text(const Latest* latest);
// The probability of recall now with two decimals; null when never graded.
json recall_value(const Latest* latest, const core::CivilTime& now);
// The unrounded probability, for ordering; nullopt when never graded.
std::optional<double> recall_now(const Latest* latest, const core::CivilTime& now);
// Due on the day `now` falls on or before.
bool is_due(const Latest* latest, const core::CivilTime& now);

}  // namespace lexo
