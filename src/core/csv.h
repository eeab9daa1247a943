// The CSV dialect Excel reads and writes: comma separator, double quotes around a cell only
// where needed, a doubled quote inside a quoted cell, CR LF row ends.
#pragma once

#include <cstddef>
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

// Splits text whose line breaks are already LF into rows of cells. A quote opens a quoted
// cell only as a cell's first character; elsewhere it is an ordinary character, and text
// after a closing quote is kept as it stands (a"b stays a"b, "ab"c reads abc).
// Throws Error for an unclosed quote or a cell over max_cell bytes.
std::vector<Row> parse(std::string_view text, size_t max_cell = CELL_MAX);

// One cell in the writing form: quoted only when it holds a comma, a quote or a line break.
void append_cell(std::string& out, std::string_view cell);
// A whole row ending with CR LF.
void append_row(std::string& out, const Row& cells);

}  // namespace core::csv
