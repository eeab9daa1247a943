// Start-up data for the page and the preferences it stores: voice, rate, test conditions.
#pragma once

#include "lexo_app/store/collection.h"

#include <nlohmann/json.hpp>

namespace lexo {

using json = nlohmann::ordered_json;

json bootstrap(const Collection& collection);
json save_voice(const Collection& collection, const json& name);
// mode: the answer mode, remembered only when it is not self-grading.
json save_test_pref(const Collection& collection, const json& kind, const json& order, const json& pick,
                    const json& count, const json& level, const json& mode = nullptr);
json test_pref(const Collection& collection, const json& kind);
json save_rate(const Collection& collection, const json& rate);

// "%g" form of a rate: 0.9, 1, 1.25.
std::string rate_text(double rate);

}  // namespace lexo
