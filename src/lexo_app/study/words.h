// The word list with its search and filters, one card's detail, and the check marks.
#pragma once

#include "lexo_app/store/collection.h"

#include <nlohmann/json.hpp>

#include <string>

namespace lexo {

using json = nlohmann::ordered_json;

// The list as JSON text, written directly (a full list is tens of thousands of cards).
std::string list_words_text(const Collection& collection, const json& q, const json& only, const json& limit,
                            const json& level);
json list_words(const Collection& collection, const json& q, const json& only, const json& limit, const json& level);
json word_detail(const Collection& collection, const json& wid);
json toggle_check(const Collection& collection, const json& wid, const json& on);
json clear_checks(const Collection& collection);

}  // namespace lexo
