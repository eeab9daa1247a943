// An export table as an Excel workbook (.xlsx): one sheet, texts as text cells, counts as
// numbers, a bold frozen header with a filter, columns wide enough for Japanese text.
#pragma once

#include "lexo_app/exchange/export_table.h"

#include <filesystem>
#include <string>

namespace lexo {

// Writes the table (which must fit, see workbook_misfit.h) to `file`, replacing a file of that
// name. The workbook is made under a temporary name in the same folder and renamed when
// complete, so a failure leaves no partial file; it throws std::runtime_error naming the file
// and the cause.
void write_workbook(const std::filesystem::path& file, const ExportTable& table);

}  // namespace lexo
