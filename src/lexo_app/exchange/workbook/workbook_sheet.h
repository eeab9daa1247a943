// A worksheet's cells as a spreadsheet shows them, written out as word-list text: the
// writing form of the word CSV (comma-separated, quoted where needed), rows ended by LF.
#pragma once

#include "lexo_app/exchange/word_list_caps.h"
#include "lexo_app/exchange/workbook/workbook_parts.h"
#include "lexo_app/exchange/workbook/workbook_zip.h"

#include <cstddef>
#include <string>

namespace lexo {

// Every sheet row, one line per row that holds a cell with text; each cell at its position
// (a missing cell reads empty), cells covered by a merged area other than its top-left read
// empty, trailing empty cells left off. Throws WorkbookError for a damaged sheet, for text in
// a column past WORD_LIST_COLUMNS_MAX, and for one past the caps below.
std::string sheet_text(const WorkbookZip& zip, const std::string& path, const SharedStrings& strings);

// A row with text further down than the row cap of every word list (far below the 1,048,576
// a sheet may hold) is refused.
inline constexpr size_t WORKBOOK_ROWS_MAX = WORD_LIST_ROWS_MAX;
// The text is held whole while it is read, as a CSV file is; 128 MB is some ten times the
// text of a 50,000-card list.
inline constexpr size_t WORKBOOK_TEXT_MAX = size_t{128} << 20;
// Below that, the text may grow with the file only: cells take room in it, and a word list's
// text packs to a quarter of its size at most. Past the first 16 MB, four bytes of text for
// each byte of a file of `file_size`.
size_t workbook_text_max(size_t file_size);
// The sheet streams through the parser and is never held whole; this bounds the time that
// unpacking and parsing it may take (twice for a sheet with merged areas, which come after
// the cells).
inline constexpr size_t SHEET_PART_MAX = size_t{256} << 20;
// Merged areas are looked up for every cell; a word list has few, if any.
inline constexpr size_t WORKBOOK_MERGES_MAX = 10000;

}  // namespace lexo
