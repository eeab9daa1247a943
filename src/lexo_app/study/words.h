// The word list with its search and filters, one card's detail, and the check marks.
#pragma once

#include "lexo_app/store/collection.h"

#include <nlohmann/json.hpp>

#include <string>

namespace lexo {

using json = nlohmann::ordered_json;

// The list as JSON text, written directly (a full list is tens of thousands of cards): the
// matching cards from `offset` on, at most `limit` of them (0: all), and their exact number as
// "total". Order 「関連順」 with a search text puts the cards whose headword is the text first,
// then those whose headword begins with it, then those whose headword holds it, then the
// rest, each group in registration order; any other order is registration order.
std::string list_words_text(const Collection& collection, const json& q, const json& only, const json& limit,
                            const json& level, const json& order = "", const json& offset = 0);
json list_words(const Collection& collection, const json& q, const json& only, const json& limit, const json& level,
                const json& order = "", const json& offset = 0);
json word_detail(const Collection& collection, const json& wid);
json toggle_check(const Collection& collection, const json& wid, const json& on);
json clear_checks(const Collection& collection);

}  // namespace lexo
