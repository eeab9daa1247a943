// How much of a word list any import reads, whatever its form (a CSV file, a tab-separated
// text, a workbook): one set of caps for the text readers and the workbook reader alike.
#pragma once

#include <cstddef>

namespace lexo {

// A word list has tens of thousands of rows; a list with more rows holding text than this
// (ten times the largest list we expect, the header among them) is refused before any row is
// written.
inline constexpr size_t WORD_LIST_ROWS_MAX = 200000;
// Our own list has ten columns and a learner's a few more; the preview and the matching
// import read no wider list than this.
inline constexpr size_t WORD_LIST_COLUMNS_MAX = 200;
// The file is read whole; 128 MB is some ten times the text of a 50,000-card list.
inline constexpr size_t WORD_LIST_FILE_MAX = size_t{128} << 20;

}  // namespace lexo
