// Recording and taking back grades, the test log with its counts, and clearing records.
#pragma once

#include "lexo_app/store/collection.h"

#include <nlohmann/json.hpp>

namespace lexo {

using json = nlohmann::ordered_json;

// mode: the answer mode, absent or unknown for self-graded. The result carries the new
// record's uid, by which test_undo takes exactly that answer back.
json test_answer(const Collection& collection, const json& reg_no, const json& branch_no, const json& kind,
                 const json& result, const json& mode = nullptr);
// uid: the record to take back; empty for the newest one of the card key and kind made here.
json test_undo(const Collection& collection, const json& reg_no, const json& branch_no, const json& kind,
               const json& uid = "");
// mode: only the records of one answer mode (an unknown one is self-graded), null for all.
// by_mode counts every mode of the kind and period, whichever mode the rows show.
json test_log(const Collection& collection, const json& kind, const json& d_from, const json& d_to, const json& limit,
              const json& mode = nullptr);
json clear_tests(const Collection& collection, const json& kind);

}  // namespace lexo
