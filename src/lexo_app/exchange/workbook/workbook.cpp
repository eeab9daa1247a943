#include "lexo_app/exchange/workbook/workbook.h"

#include "core/text.h"
#include "lexo_app/exchange/workbook/workbook_parts.h"
#include "lexo_app/exchange/workbook/workbook_sheet.h"

namespace lexo {

namespace {

constexpr const char* NOT_A_WORKBOOK = "Excel ブックではない ZIP ファイルです";

}  // namespace

std::string workbook_text(std::string_view bytes) {
  const WorkbookZip zip(bytes);
  if (!zip.has("xl/workbook.xml")) throw WorkbookError(NOT_A_WORKBOOK);
  const WorkbookParts parts = workbook_parts(zip);
  const SharedStrings strings(zip, parts.shared_strings);
  std::string text = sheet_text(zip, parts.first_sheet, strings);
  // A cell's CR LF becomes LF as it would in the CSV of the same cells.
  core::normalize_newlines_in_place(text);
  return text;
}

}  // namespace lexo
