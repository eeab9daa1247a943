// The FAQ store: one table in the host's database, its sort index and its meta table.
#pragma once

#include "core/sqlite.h"
#include "faq/config.h"

#include <optional>
#include <string>

namespace faq {

// Local time in the ISO "T" form, whole seconds.
std::string now_s();

// A connection with the FAQ table, its index and the meta table in place; the folder of
// the database file is created when missing.
core::sql::Db connect();

// The table names of the configuration in force (already checked by setup).
struct Tables {
  std::string faq;
  std::string meta;
};
Tables tables();

// How much of a list the page is sent: the first entries, up to `items` of them and, past
// the first, up to `answer_bytes` of answer text; `hit` still counts every match.
struct ListCap {
  size_t items;
  size_t answer_bytes;
};
inline constexpr ListCap PAGE_LIST_CAP{500, 32u << 20};

// {"ok", "items", "categories", "total", "hit", "app", "image_base"}; without a cap, every match.
json list_items(const std::string& q = "", const std::string& category = "",
                const std::optional<ListCap>& cap = std::nullopt);
// An id that is not a whole number throws std::invalid_argument.
json save(const json& item);
json delete_items(const json& ids);
json move(const json& fid, const json& delta);
json to_text(const std::string& q = "", const std::string& category = "");

// The largest sort number in the table plus one (1 for an empty table).
long long next_sort(core::sql::Db& db, const std::string& table);
// A JSON value as a whole number: integers, integral numbers and texts of digits.
std::optional<long long> whole_number(const json& v);

}  // namespace faq
