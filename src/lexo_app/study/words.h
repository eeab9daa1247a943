// The word list with its search and filters, one card's detail, and the check marks.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace lexo {

using json = nlohmann::ordered_json;

// The list as JSON text, written directly (a full list is tens of thousands of cards).
std::string list_words_text(const json& q, const json& only, const json& limit, const json& level);
json list_words(const json& q, const json& only, const json& limit, const json& level);
json word_detail(const json& wid);
json toggle_check(const json& wid, const json& on);
json clear_checks();

}  // namespace lexo
