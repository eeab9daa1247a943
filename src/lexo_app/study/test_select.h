// Choosing and ordering the cards of a test from the latest results.
#pragma once

#include <nlohmann/json.hpp>

namespace lexo {

using json = nlohmann::ordered_json;

json test_start(const json& kind, const json& order, const json& pick, const json& count, const json& level);

}  // namespace lexo
