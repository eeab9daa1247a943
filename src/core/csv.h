// The CSV dialect Excel reads and writes: comma separator, double quotes around a cell only
// where needed, a doubled quote inside a quoted cell, CR LF row ends.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace core::csv {

using Row = std::vector<std::string>;

// A file the reader will not guess at: a quote left open until the end, or a cell longer
// than the reader accepts. `line` is the physical line (from 1) where the cell began.
struct Error : std::runtime_error {
  size_t line;
  Error(size_t l, const std::string& what) : std::runtime_error(what), line(l) {}
};

inline constexpr size_t CELL_MAX = 1 << 20;

// Reads text whose line breaks are already LF one row at a time, so that a caller keeps only
// the cells it wants. A quote opens a quoted cell only as a cell's first character; elsewhere
// it is an ordinary character, and text after a closing quote is kept as it stands (a"b stays
// a"b, "ab"c reads abc). The separator is a comma unless given (a tab for tab-separated text).
// The text must outlive the reader.
class Reader {
 public:
  explicit Reader(std::string_view text, size_t max_cell = CELL_MAX, char separator = ',')
      : text_(text), max_cell_(max_cell), separator_(separator) {}
  // Hands the next row's cells to on_cell(position from 0, cell) in order; false when no row
  // is left. Throws Error for an unclosed quote or a cell over max_cell bytes.
  bool next(const std::function<void(size_t, const std::string&)>& on_cell);
  // The same with each cell as a view, valid until the next cell: into the text itself, so a
  // large file is not copied cell by cell, or into the reader's own buffer for a quoted cell
  // that needs its quotes undoubled.
  template <class OnCell>
  bool next_views(OnCell&& on_cell) {
    if (pos_ >= text_.size()) return false;
    for (size_t index = 0;; ++index) {
      on_cell(index, cell());
      if (pos_ >= text_.size()) return true;
      if (text_[pos_++] == '\n') {
        ++line_;
        return true;
      }
    }
  }

 private:
  // The cell starting at pos_, which is left on the separator or line break that ends it.
  std::string_view cell();
  std::string_view quoted_cell(size_t cell_line);
  void check_length(size_t length, size_t cell_line) const;

  std::string_view text_;
  size_t max_cell_;
  char separator_;
  size_t pos_ = 0;
  size_t line_ = 1;
  std::string cell_;   // a quoted cell whose text is not one piece of the file
  std::string whole_;  // the cell as next() hands it over
};

// Every row with all its cells (small texts: tests, tools).
std::vector<Row> parse(std::string_view text, size_t max_cell = CELL_MAX);

// One cell in the writing form: quoted only when it holds a comma, a quote or a line break.
void append_cell(std::string& out, std::string_view cell);
// A whole row ending with CR LF.
void append_row(std::string& out, const Row& cells);

}  // namespace core::csv
