// Readers for the positional values the page sends: texts, whole numbers and switches,
// with "absent" (null) handled the same way everywhere.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace lexo {

using json = nlohmann::ordered_json;

// The value in its text form: null gives "", numbers their decimal form.
std::string arg_text(const json& v);

// A whole number: null or a blank text gives `fallback`; a number without fraction or a
// text of digits gives its value. Anything else throws std::invalid_argument naming `what`.
int64_t arg_whole(const json& v, std::string_view what, int64_t fallback = 0);

// Truthiness as the page's script language knows it.
bool arg_bool(const json& v);

}  // namespace lexo
