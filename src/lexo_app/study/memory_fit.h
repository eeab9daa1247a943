// Fitting the memory model to the learner's own records, in the background, and putting the
// result in force: every card key and test kind is one history, a fixed fifth of them (by a
// hash of the key) held out to measure the fit on histories it never saw.
#pragma once

#include "lexo_app/store/collection.h"
#include "lexo_app/store/memory_optimizer.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace lexo {

using json = nlohmann::ordered_json;

// Below this the fit would follow chance more than the learner: predicted reviews (a grade
// after a card's first, on a later day) and cards with at least one.
inline constexpr int64_t FIT_MIN_REVIEWS = 400;
inline constexpr int64_t FIT_MIN_CARDS = 50;

struct FitData {
  std::vector<FitHistory> train, held_out;
  int64_t reviews = 0, cards = 0;  // predicted reviews and cards with one, both parts
};
// Every history of the records, skipping grades and times the model skips, counted as it counts days.
FitData fit_data(core::sql::Db& db);

// Starts the fit on a thread of its own: {ok, started} (started false while one runs), or
// {ok: false, message} below the minimum.
json fit_memory_model(const Collection& collection, const FitOptions& options = {});
// {running, done, total, cancelled, custom, result?: {before, after, params, reviews, cards}}.
json fit_progress(const Collection& collection);
// Asks the running fit to stop; it leaves no result and the settings as they were.
json fit_cancel();
// Writes `memory_params` (null or an empty array: the defaults) and puts it in force at once.
json apply_memory_params(Collection& collection, const json& params);

}  // namespace lexo
