// Choosing and ordering the cards of a test from the latest results.
#pragma once

#include "lexo_app/store/collection.h"

#include <nlohmann/json.hpp>

#include <string>

namespace lexo {

using json = nlohmann::ordered_json;

// The test's cards as JSON text, written directly. With an answer mode, the cards lacking
// what it needs are left out and counted.
std::string test_start_text(const Collection& collection, const json& kind, const json& order, const json& pick,
                            const json& count, const json& level, const json& mode = nullptr);
json test_start(const Collection& collection, const json& kind, const json& order, const json& pick, const json& count,
                const json& level, const json& mode = nullptr);

}  // namespace lexo
