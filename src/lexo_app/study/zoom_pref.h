// The page's zoom level, chosen with Ctrl+plus / Ctrl+minus / Ctrl+0 and kept in the
// preferences, so the window opens at the size the learner last chose.
#pragma once

#include "lexo_app/store/collection.h"

#include <nlohmann/json.hpp>

namespace lexo {

using json = nlohmann::ordered_json;

inline constexpr double ZOOM_MIN = 0.5;
inline constexpr double ZOOM_MAX = 2.0;

// The stored level; 1 when none is stored or the stored text is not a level.
double stored_zoom(const Collection& collection);
// Stores a level of 0.5-2.0 (rounded to the 10 % steps): {ok, zoom, message}; anything
// else is refused and the stored level stays.
json save_zoom(const Collection& collection, const json& level);

}  // namespace lexo
