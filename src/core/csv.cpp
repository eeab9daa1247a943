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

std::vector<Row> parse(std::string_view text, size_t max_cell) {
  std::vector<Row> rows;
  Row row;
  std::string cell;
  size_t line = 1, cell_line = 1;
  bool at_cell_start = true, in_quotes = false, row_open = false;

  auto end_cell = [&] {
    row.push_back(std::move(cell));
    cell.clear();
    at_cell_start = true;
    cell_line = line;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_quotes) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          cell += '"';
          ++i;
        } else {
          in_quotes = false;
        }
      } else {
        if (c == '\n') ++line;
        cell += c;
      }
    } else if (c == ',') {
      end_cell();
      row_open = true;
      continue;
    } else if (c == '\n') {
      end_cell();
      rows.push_back(std::move(row));
      row.clear();
      row_open = false;
      ++line;
      cell_line = line;
      continue;
    } else if (c == '"' && at_cell_start) {
      in_quotes = true;
    } else {
      cell += c;
    }
    at_cell_start = false;
    row_open = true;
    if (cell.size() > max_cell) throw Error(cell_line, message(CELL_TOO_LONG, cell_line));
  }
  if (in_quotes) throw Error(cell_line, message(UNCLOSED_QUOTE, cell_line));
  if (row_open) {
    end_cell();
    rows.push_back(std::move(row));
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
