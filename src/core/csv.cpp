#include "core/csv.h"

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
  if (pos_ >= text_.size()) return false;
  size_t index = 0, cell_line = line_;
  bool at_cell_start = true, in_quotes = false;
  cell_.clear();
  auto end_cell = [&] {
    on_cell(index++, cell_);
    cell_.clear();
    at_cell_start = true;
    cell_line = line_;
  };
  while (pos_ < text_.size()) {
    const char c = text_[pos_++];
    if (in_quotes) {
      if (c == '"') {
        if (pos_ < text_.size() && text_[pos_] == '"') {
          cell_ += '"';
          ++pos_;
        } else {
          in_quotes = false;
        }
      } else {
        if (c == '\n') ++line_;
        cell_ += c;
      }
    } else if (c == separator_) {
      end_cell();
      continue;
    } else if (c == '\n') {
      ++line_;
      end_cell();
      return true;
    } else if (c == '"' && at_cell_start) {
      in_quotes = true;
    } else {
      cell_ += c;
    }
    at_cell_start = false;
    if (cell_.size() > max_cell_) throw Error(cell_line, message(CELL_TOO_LONG, cell_line));
  }
  if (in_quotes) throw Error(cell_line, message(UNCLOSED_QUOTE, cell_line));
  end_cell();
  return true;
}

std::vector<Row> parse(std::string_view text, size_t max_cell) {
  std::vector<Row> rows;
  Reader reader(text, max_cell);
  Row row;
  while (reader.next([&](size_t, const std::string& cell) { row.push_back(cell); })) {
    rows.push_back(std::move(row));
    row.clear();
  }
  return rows;
}

void append_cell(std::string& out, std::string_view cell) {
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
