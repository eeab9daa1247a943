// The word list with its search and filters, one card's detail, and the check marks.
#pragma once

#include <nlohmann/json.hpp>

namespace lexo {

using json = nlohmann::ordered_json;

json list_words(const json& q, const json& only, const json& limit, const json& level);
json word_detail(const json& wid);
json toggle_check(const json& wid, const json& on);
json clear_checks();

}  // namespace lexo
