// What the exports write, whatever the file format: the word list or the test records as a
// header and rows of texts, the name their files and sheets carry, and which columns count.
#pragma once

#include "core/csv.h"

#include "lexo_app/store/collection.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lexo {

using json = nlohmann::ordered_json;

struct ExportTable {
  // "単語一覧" or "テスト記録": the file name before its stamp, and the sheet's name.
  std::string name;
  // The header first, then one row per card or record.
  std::vector<core::csv::Row> rows;
  // Per column: true where the cells are whole numbers (branch number and counts).
  std::vector<bool> counts;

  int64_t data_rows() const { return static_cast<int64_t>(rows.size()) - 1; }
};

// "tests" reads the test records, anything else the word list; the connection it opens is
// closed before it returns, so nothing is held while a file is written.
ExportTable read_export_table(const Collection& collection, const json& what);

// folder/<name>_<stamp><extension>, stamped with the time `now`.
std::filesystem::path export_file(const std::filesystem::path& folder, const ExportTable& table,
                                  std::string_view extension, std::time_t now);

// Logs a written export with `logged` ("...%s（%d 行）": file, rows) and gives its result.
json export_written(const std::filesystem::path& file, const ExportTable& table, const char* logged);

}  // namespace lexo
