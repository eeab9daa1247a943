/*
 * Reads CSV text cell by cell and writes rows back as CSV. Plain cells are returned as views of
 * the text; those starting with a quote go to quoted_cell, which copies into cell_ only when the
 * content is not one unbroken piece. Both stop at the separator, the line break or the end of the
 * text without consuming it. Errors thrown here carry the line where the cell began, not where the
 * trouble was noticed.
 */
#include "core/csv.h"

#include <algorithm>
#include <cstdio>

namespace core::csv {

namespace {

constexpr const char* UNCLOSED_QUOTE = "引用符が閉じていません（%zu 行目から）";
constexpr const char* CELL_TOO_LONG = "長すぎるセルがあります（%zu 行目）";

std::string message(const char* pattern, size_t line) {
  char buf[128];
  std::snprintf(buf, sizeof buf, pattern, line);
  return buf;
}

}  // namespace

bool Reader::next(const std::function<void(size_t, const std::string&)>& on_cell) {
  return next_views([&](size_t i, std::string_view cell) {
    // whole_ is overwritten by the following cell, so on_cell must copy what it keeps, as parse
    // does.
    whole_.assign(cell);
    on_cell(i, whole_);
  });
}

std::string_view Reader::cell() {
  const size_t cell_line = line_;
  if (pos_ < text_.size() && text_[pos_] == '"') return quoted_cell(cell_line);
  const size_t start = pos_;
  while (pos_ < text_.size() && text_[pos_] != separator_ && text_[pos_] != '\n') ++pos_;
  check_length(pos_ - start, cell_line);
  return text_.substr(start, pos_ - start);
}

// For "a""b"c the first pass appends a" to cell_, the second finds the closing quote and adds b
// and c, giving a"bc. A returned view of cell_ lasts only until the next quoted cell clears it.
std::string_view Reader::quoted_cell(size_t cell_line) {
  cell_.clear();  // stays empty while the cell is one piece of the text
  size_t from = ++pos_;
  for (;;) {
    const size_t quote = text_.find('"', pos_);
    const size_t stop = quote == std::string_view::npos ? text_.size() : quote;
    line_ += static_cast<size_t>(std::count(text_.begin() + pos_, text_.begin() + stop, '\n'));
    if (quote == std::string_view::npos) {
      // Checked first, so an unclosed cell over the limit is reported as too long, not as
      // unclosed.
      check_length(cell_.size() + stop - from, cell_line);
      throw Error(cell_line, message(UNCLOSED_QUOTE, cell_line));
    }
    if (quote + 1 < text_.size() && text_[quote + 1] == '"') {
      cell_.append(text_.substr(from, quote + 1 - from));  // one of the two quotes
      // Checking at each doubled quote stops cell_ from growing far past the limit before the cell
      // ends.
      check_length(cell_.size(), cell_line);
      pos_ = from = quote + 2;
      continue;
    }
    const std::string_view inside = text_.substr(from, quote - from);
    // Text after the closing quote belongs to the cell as it stands.
    const size_t after = pos_ = quote + 1;
    while (pos_ < text_.size() && text_[pos_] != separator_ && text_[pos_] != '\n') ++pos_;
    if (cell_.empty() && pos_ == after) {
      check_length(inside.size(), cell_line);
      return inside;
    }
    cell_.append(inside);
    cell_.append(text_.substr(after, pos_ - after));
    check_length(cell_.size(), cell_line);
    return cell_;
  }
}

void Reader::check_length(size_t length, size_t cell_line) const {
  if (length > max_cell_) throw Error(cell_line, message(CELL_TOO_LONG, cell_line));
}

std::vector<Row> parse(std::string_view text, size_t max_cell) {
  std::vector<Row> rows;
  Reader reader(text, max_cell);
  Row row;
  while (reader.next([&](size_t, const std::string& cell) { row.push_back(cell); })) {
    rows.push_back(std::move(row));
    // A moved-from vector has no promised content, so it is emptied before reuse.
    row.clear();
  }
  return rows;
}

void append_cell(std::string& out, std::string_view cell) {
  // Quotes only the cells that need it: a"b becomes "a""b", while a b is written as it is.
  if (cell.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += cell;
    return;
  }
  out += '"';
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void append_row(std::string& out, const Row& cells) {
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i) out += ',';
    append_cell(out, cells[i]);
  }
  out += "\r\n";
}

}  // namespace core::csv
