// The word CSV: its ten columns, the one reader every import path uses, and the writer of
// the files meant for Excel (code page 932, "?" for what it lacks, formulas kept as text).
#pragma once

#include "core/codec.h"
#include "core/csv.h"
#include "core/regular_file.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lexo {

inline const std::array<std::string, 10> CSV_COLS = {
    "登録NO", "枝番", "レベル", "英単語", "品詞", "意味(日本語)", "意味(英語)", "例文(英語)", "例文(日本語)", "解説"};
inline const std::array<std::string, 10> CSV_KEYS = {"reg_no", "branch_no", "level", "word",  "pos",
                                                     "ja",     "en",        "ex_en", "ex_ja", "note"};

struct WordRow {
  std::string reg_no;
  int64_t branch_no = 1;
  // The branch cell is a whole number beyond what the database holds (branch_no is 1 then).
  bool branch_too_big = false;
  std::string level, word, pos, ja, en, ex_en, ex_ja, note;
};

// A header cell as a name: trimmed, leading U+FEFF characters dropped.
std::string header_name(const std::string& cell);
// The trimmed cells of the ten fields, in the order of CSV_KEYS.
using WordCells = std::array<std::string, 10>;
WordRow cells_to_row(const WordCells& cells);
// Header name -> trimmed cell text.
WordRow csv_to_row(const std::map<std::string, std::string>& cells);
// A level cell as a card keeps it (norm_level's answer), plain digits without its parser.
std::string level_of(std::string_view cell);
// A word CSV whose encoding and header are checked when it is opened. Its rows are read in
// one pass as they are handed over, one at a time, so memory stays near the size of the
// file's text.
struct WordListText;
class WordCsv {
 public:
  explicit WordCsv(WordListText list);
  explicit WordCsv(const std::filesystem::path& path);
  // Empty when the encoding and the header are usable.
  const std::string& error() const { return error_; }
  // Hands the data rows over in file order and returns an empty text; or stops at a quoting
  // fault further on (a quote left open, an overlong cell) and returns its message, after the
  // rows before it: a caller that writes rows takes them all back then. Nothing when error()
  // is set. The row handed over may be moved from.
  std::string each(const std::function<void(WordRow&&)>& fn) const;

 private:
  std::string text_;
  std::string error_;
  bool workbook_ = false;
};

// A word list's text as every reader takes it, line breaks normalised: a text file decoded
// (UTF-8 with or without BOM, CP932), or an Excel workbook's first sheet in the CSV form, told
// by the content and not by the name.
struct WordListText {
  std::string text;
  core::Encoding encoding = core::Encoding::utf8;  // of a text file
  // Cells fixed by a workbook: comma-separated as written, no separator to guess.
  bool workbook = false;
  // Why the file cannot be read (NO_ENCODING for a text file in no known encoding or holding a
  // NUL byte, a binary file); the text is empty then.
  std::string error;
};
// The text of a word list's bytes.
WordListText word_list_text(std::string bytes);
// A word list file read through one open of it (core/regular_file.h), at most
// WORD_LIST_FILE_MAX bytes; a file that cannot be read has its refusal as the error.
WordListText read_word_list_text(const std::filesystem::path& path);
inline constexpr const char* NO_ENCODING = "文字コードが分かりませんでした";
// A list with more rows than WORD_LIST_ROWS_MAX.
inline constexpr const char* TOO_MANY_ROWS = "行が多すぎます（%s 行まで）";
// Why a chosen file was not read, in words for the user.
std::string file_refusal(const core::RegularFile& file, const std::string& path);

// Writes header and rows in the writing form, each cell a spreadsheet would take for a formula
// guarded (formula_cells.h); replaces an existing file only once the new one is complete, and
// throws when it cannot.
void write_excel_csv(const std::filesystem::path& path, const std::vector<core::csv::Row>& rows);

}  // namespace lexo
