// When a card would come back after each grade, shown on the grade buttons before grading.
#pragma once

#include "lexo_app/store/collection.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace lexo {

using json = nlohmann::ordered_json;

// 「10分後」 for a grade that makes the card come back in the session; otherwise the days until
// the next review: 「N日後」 up to 30, 「Nか月後」 (rounded) up to a year, 「N年後」 beyond.
std::string come_back_text(bool relearns, int64_t days);

// The four grades in button order, each with its come_back_text from the card's history in
// that kind as of now.
json grade_hints(const Collection& collection, const json& reg_no, const json& branch_no, const json& kind);

}  // namespace lexo
