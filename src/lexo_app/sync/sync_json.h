// JSON from the sync folder, parsed only when it is shallow: a value nested a few hundred
// thousand levels deep is a few hundred kilobytes of brackets, and building, copying or
// destroying it recurses once per level until the stack runs out. A linear count of the
// brackets refuses such a text before the parser sees it.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace lexo {

// Deeper than anything this program writes (a change line nests three levels).
inline constexpr int SYNC_JSON_MAX_DEPTH = 8;

// Whether arrays and objects in `text` nest at most max_depth levels; brackets inside strings,
// escaped quotes included, do not count. Malformed text is left to the parser.
bool json_nesting_within(std::string_view text, int max_depth);

// `text` as a JSON object; nullopt when it is not one or nests deeper than SYNC_JSON_MAX_DEPTH.
std::optional<nlohmann::json> parse_shallow_object(std::string_view text);

}  // namespace lexo
