// The study database: schema, upgrade of older files, preferences and the input normalisers.
#pragma once

#include "core/sqlite.h"

#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace lexo {

using json = nlohmann::ordered_json;

inline const std::array<std::string, 4> LEVELS = {"覚えていた", "思い出した", "初めて出会った", "忘れてた"};
// The two test kinds, as stored in the records.
inline constexpr const char* KIND_WORD = "単語";
inline constexpr const char* KIND_EXAMPLE = "例文";
inline constexpr int LEVEL_MIN = 1;
inline constexpr int LEVEL_MAX = 20;
inline constexpr double RATE_MIN = 0.5;
inline constexpr double RATE_MAX = 2.0;

// Opens the database file (created, its folder never), ensures the schema, upgrades old files.
core::sql::Db connect(const std::filesystem::path& database);
void migrate(core::sql::Db& db);

std::string get_pref(core::sql::Db& db, const std::string& key, const std::string& fallback = "");
// Upsert, stamped with `now` (as the database stores times); commits at once.
void set_pref(core::sql::Db& db, const std::string& key, const std::string& value, const std::string& now);

// Page input -> stored values. Accept texts or numbers; null means absent.
double norm_rate(const json& v);
// A question count; absent or unreadable gives `fallback`.
long long norm_count(const json& v, long long fallback);
std::string norm_level(const json& v);
// The new cards a day, 0 to 500 (a whole number); anything else, blank included, gives `fallback`.
long long norm_new_per_day(const json& v, long long fallback);
inline constexpr long long NEW_PER_DAY_MAX = 500;

// A consistent copy of the database file `from` into a new file `to`, also while another
// connection writes (SQLite's online backup).
void copy_database(const std::filesystem::path& from, const std::filesystem::path& to);

// Each column of the current row as text; integers in plain decimal.
std::vector<std::string> row_texts(const core::sql::Stmt& st);

// A row of `words` (selected with *) as the page's card object.
json row_to_dict(const core::sql::Stmt& row);

}  // namespace lexo
