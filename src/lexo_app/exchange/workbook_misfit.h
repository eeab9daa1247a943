// Whether an export table fits one Excel sheet, checked before anything is written: Excel
// would cut a longer cell or drop the rows past its last.
#pragma once

#include "lexo_app/exchange/export_table.h"

#include <cstddef>
#include <string>

namespace lexo {

// Excel's own limits: characters in one cell (counted in UTF-16 units, as Excel counts
// them) and rows in one sheet.
inline constexpr size_t CELL_TEXT_MAX = 32767;
inline constexpr size_t SHEET_ROWS_MAX = 1048576;

// Why the table cannot go into one sheet whole, as a message for the learner; empty when it
// can.
std::string workbook_misfit(const ExportTable& table);

}  // namespace lexo
