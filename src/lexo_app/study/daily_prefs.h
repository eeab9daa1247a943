// The preferences of the daily study: how many new cards a day, and which side the red sheet
// hides. Both are stored in the database like the page's other choices.
#pragma once

#include "core/sqlite.h"
#include "lexo_app/store/collection.h"

#include <nlohmann/json.hpp>

#include <string>

namespace lexo {

using json = nlohmann::ordered_json;

inline constexpr const char* SHEET_HIDES_MEANING = "意味";
inline constexpr const char* SHEET_HIDES_WORD = "英単語";

// The stored pace, or the settings file's when none is stored.
long long new_per_day(const Collection& collection, core::sql::Db& db);
// The stored side, 「意味」 unless 「英単語」 is stored.
std::string sheet_hides(core::sql::Db& db);

// A count outside 0-500 or unreadable stores the settings file's pace, without a refusal.
json save_new_per_day(const Collection& collection, const json& count);
// Anything but 「英単語」 stores 「意味」.
json save_sheet_hides(const Collection& collection, const json& which);

}  // namespace lexo
