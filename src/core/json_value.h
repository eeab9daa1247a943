// Reading the loosely typed values a page or a peer sends: texts, whole numbers and truth.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace core {

using json = nlohmann::ordered_json;

// The value in its text form: null gives "", booleans "true"/"false", numbers their decimal form.
std::string json_text(const json& v);

// A whole number: null or a blank text gives `fallback`; a number without fraction or a
// text of digits gives its value. Anything else throws std::invalid_argument naming `what`.
int64_t json_whole(const json& v, std::string_view what, int64_t fallback = 0);

// Truth as the page's script language knows it: false, null, 0 and "" are false; every
// array and object, even an empty one, is true.
bool script_truth(const json& v);

// Truth as "any non-empty, non-zero value": false, null, 0, "", [] and {} are false.
bool nonempty_truth(const json& v);

// Truth of a single switch: true, a non-zero number and a non-empty text are true; false,
// null, 0, "" and every array and object, which no switch is, are false.
bool switch_truth(const json& v);

}  // namespace core
