// The pieces of the tests the program checks, as methods: the four options of a question,
// the sentence with its blank, and the proposed grade of an answer.
#pragma once

#include "lexo_app/store/collection.h"

#include <nlohmann/json.hpp>

namespace lexo {

using json = nlohmann::ordered_json;

// direction 「和→英」 asks the meaning with four words; anything else the word with four meanings.
json quiz_choices(const Collection& collection, const json& reg_no, const json& branch_no, const json& direction);
json quiz_cloze(const Collection& collection, const json& reg_no, const json& branch_no);
// typed: the answer as typed, or for 4択 the index of the option chosen; helps: hints and replays used.
json quiz_grade(const Collection& collection, const json& reg_no, const json& branch_no, const json& kind,
                const json& mode, const json& typed, const json& helps);

}  // namespace lexo
