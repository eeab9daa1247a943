// An Excel workbook (.xlsx) read as a word list: its first sheet becomes the same text a CSV
// of the same cells would give, so both readers and every import path take it unchanged.
#pragma once

#include "lexo_app/exchange/workbook/workbook_zip.h"

#include <string>
#include <string_view>

namespace lexo {

inline constexpr const char* WORKBOOK_ENCODING = "Excel ブック";

// The first sheet (the first in the workbook's list of sheets) as CSV text with LF line
// ends. Throws WorkbookError with the reason for the user.
std::string workbook_text(std::string_view bytes);

}  // namespace lexo
