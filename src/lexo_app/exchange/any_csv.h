// A word list from anywhere (Excel, a text editor, another study app): its encoding, its
// separator, whether it has a header, its columns and the field each column most likely holds.
#pragma once

#include "lexo_app/exchange/word_csv.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lexo {

// One entry per column: the index in CSV_KEYS of the field it fills, or none.
using Mapping = std::vector<std::optional<size_t>>;

// The field a header names: our ten headers exactly, the keys themselves, and the names
// learners' own lists use (英単語, word, 意味, meaning, 例文, ...); ASCII letters in any case.
std::optional<size_t> field_of_header(const std::string& header);

class AnyCsv {
 public:
  // Checks the whole list (encoding, quoting, its rows and columns against the caps); rows
  // are made one at a time later.
  explicit AnyCsv(WordListText list);
  // Empty when the file is usable.
  const std::string& error() const { return error_; }
  // "UTF-8 (BOM)", "UTF-8", "Shift_JIS" or "Excel ブック".
  const std::string& encoding() const { return encoding_; }
  // How the preview names the file: "Excel ブック", or the encoding and the separator
  // ("Shift_JIS ・ タブ区切り").
  std::string label() const;
  // ',' or '\t': a tab when the first line holds more tabs than commas; ',' for a workbook.
  char separator() const { return separator_; }
  // True when a cell of the first row names a field.
  bool header_guess() const { return header_guess_; }
  // The widest row's cell count, trailing empty cells not counted.
  size_t columns() const { return columns_; }
  // Header texts, or "列1", "列2", ... (also where a header is shorter than the widest row).
  std::vector<std::string> column_names(bool header) const;
  // Each row that is not blank, after the header when there is one, with its number (the
  // header being 1 when there is one, else the first row 1) and its trimmed cells, padded or
  // cut to columns(). Stops when fn returns false.
  void each(bool header, const std::function<bool(size_t row_no, std::vector<std::string>& cells)>& fn) const;
  // The proposal: each header's field, the rightmost of two the same winning; without a
  // header the first mostly-ASCII column is the word and the first other one the meaning.
  Mapping proposal(bool header) const;

 private:
  std::string text_;
  std::string error_;
  std::string encoding_;
  char separator_ = ',';
  bool workbook_ = false;
  bool header_guess_ = false;
  size_t columns_ = 0;
  std::vector<std::string> first_row_;
};

}  // namespace lexo
