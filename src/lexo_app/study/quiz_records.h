// Recording and taking back grades, the test log with its counts, and clearing records.
#pragma once

#include "lexo_app/store/collection.h"

#include <nlohmann/json.hpp>

namespace lexo {

using json = nlohmann::ordered_json;

json test_answer(const Collection& collection, const json& reg_no, const json& branch_no, const json& kind,
                 const json& result);
json test_undo(const Collection& collection, const json& reg_no, const json& branch_no, const json& kind);
json test_log(const Collection& collection, const json& kind, const json& d_from, const json& d_to, const json& limit);
json clear_tests(const Collection& collection, const json& kind);

}  // namespace lexo
