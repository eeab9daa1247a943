// An export table as an Excel workbook (.xlsx): one sheet, texts as text cells, counts as
// numbers, a bold frozen header with a filter, columns wide enough for Japanese text.
#pragma once

#include "lexo_app/exchange/export_table.h"

#include <filesystem>
#include <string>

namespace lexo {

// Excel's own limits: characters in one cell (counted in UTF-16 units, as Excel counts
// them) and rows in one sheet.
inline constexpr size_t CELL_TEXT_MAX = 32767;
inline constexpr size_t SHEET_ROWS_MAX = 1048576;

// Why the table cannot go into one sheet whole, as a message for the learner; empty when it
// can. Excel would cut a longer cell or drop the rows past its last, so nothing is written.
std::string workbook_misfit(const ExportTable& table);

// Writes the table (which must fit) to `file`, replacing a file of that name. The workbook
// is made under a temporary name in the same folder and renamed when complete, so a failure
// leaves no partial file; it throws std::runtime_error naming the file and the cause.
void write_workbook(const std::filesystem::path& file, const ExportTable& table);

}  // namespace lexo
