#include "lexo_app/exchange/workbook/workbook_writer.h"

#include "core/fill.h"
#include "core/replace_file.h"
#include "core/text.h"

#include <unicode/uchar.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <system_error>

namespace lexo {

namespace {

constexpr const char* CANNOT_WRITE = "Excel ファイルを書けません: %s（%s）";

// Column widths in Excel's units (about one Latin character each); a wide character counts
// two. The header gets room for the filter button; no column grows past the cap, so one
// long note does not push the rest of the sheet out of sight.
constexpr double WIDTH_CAP = 60;
constexpr double FILTER_BUTTON = 3;
constexpr double PADDING = 1;

// The widest line of the text, wide and full-width characters counted as two.
size_t text_columns(std::string_view text) {
  size_t widest = 0, line = 0;
  for (size_t i = 0; i < text.size();) {
    char32_t c = core::next_char(text, i);
    if (c == '\n') {
      widest = std::max(widest, line);
      line = 0;
    } else if (c < 0x1100) {
      ++line;  // nothing below U+1100 is wide, and most text is ASCII: skip the lookup
    } else {
      int eaw = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
      line += (eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH) ? 2 : 1;
    }
  }
  return std::max(widest, line);
}

std::vector<double> column_widths(const ExportTable& table) {
  const auto& header = table.rows.front();
  std::vector<double> widths;
  for (const auto& name : header) widths.push_back(static_cast<double>(text_columns(name)) + FILTER_BUTTON);
  for (size_t r = 1; r < table.rows.size(); ++r) {
    const auto& row = table.rows[r];
    for (size_t c = 0; c < row.size() && c < widths.size(); ++c) {
      if (widths[c] < WIDTH_CAP) widths[c] = std::max(widths[c], static_cast<double>(text_columns(row[c])) + PADDING);
    }
  }
  for (auto& w : widths) w = std::min(w, WIDTH_CAP);
  return widths;
}

// Workbooks escape characters XML cannot carry as _xHHHH_, which readers turn back into the
// character; a text that holds such a sequence itself gets its underscore escaped (_x005F_),
// as Excel does, or "_x0041_" would come back as "A". The library escapes only the former.
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string cell_text(const std::string& text) {
  if (text.find("_x") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 7);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "_x") == 0 && i + 6 < text.size() && is_hex(text[i + 2]) && is_hex(text[i + 3]) &&
        is_hex(text[i + 4]) && is_hex(text[i + 5]) && text[i + 6] == '_') {
      out += "_x005F";
    }
    out += text[i];
  }
  return out;
}

std::optional<int64_t> whole_number(const std::string& text) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& cause) {
  throw std::runtime_error(core::fill(CANNOT_WRITE, {file.string(), cause}));
}

// Writes every cell; the first error the library reports, or LXW_NO_ERROR.
lxw_error write_cells(lxw_workbook* book, const ExportTable& table) {
  lxw_worksheet* sheet = workbook_add_worksheet(book, table.name.c_str());
  if (!sheet) return LXW_ERROR_MEMORY_MALLOC_FAILED;
  lxw_format* bold = workbook_add_format(book);
  format_set_bold(bold);

  const auto last_col = static_cast<lxw_col_t>(table.rows.front().size() - 1);
  const auto last_row = static_cast<lxw_row_t>(table.rows.size() - 1);
  auto widths = column_widths(table);
  lxw_error err = LXW_NO_ERROR;
  auto keep = [&err](lxw_error e) {
    if (err == LXW_NO_ERROR) err = e;
  };
  for (lxw_col_t c = 0; c <= last_col; ++c) keep(worksheet_set_column(sheet, c, c, widths[c], nullptr));
  keep(worksheet_autofilter(sheet, 0, 0, last_row, last_col));
  worksheet_freeze_panes(sheet, 1, 0);

  // In constant-memory mode each row goes to disk once the next begins: rows in order only.
  for (lxw_row_t r = 0; r <= last_row && err == LXW_NO_ERROR; ++r) {
    const auto& row = table.rows[r];
    lxw_format* format = r == 0 ? bold : nullptr;
    for (lxw_col_t c = 0; c < row.size() && c <= last_col; ++c) {
      const std::string& text = row[c];
      if (text.empty()) continue;  // an empty text is an empty cell
      // A count that somehow is not a number stays text rather than being lost.
      auto number = r > 0 && table.counts[c] ? whole_number(text) : std::nullopt;
      keep(number ? worksheet_write_number(sheet, r, c, static_cast<double>(*number), format)
                  : worksheet_write_string(sheet, r, c, cell_text(text).c_str(), format));
    }
  }
  return err;
}

}  // namespace

void write_workbook(const std::filesystem::path& file, const ExportTable& table) {
  try {
    core::replace_file(file, [&](const std::filesystem::path& temp) {
      lxw_workbook_options options{};
      options.constant_memory = LXW_TRUE;
      lxw_workbook* book = workbook_new_opt(temp.c_str(), &options);
      if (!book) fail(file, lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED));
      lxw_error err = write_cells(book, table);
      // Closing writes the file and frees the workbook, whatever went before.
      lxw_error closed = workbook_close(book);
      if (err == LXW_NO_ERROR) err = closed;
      if (err != LXW_NO_ERROR) fail(file, lxw_strerror(err));
    });
  } catch (const std::system_error& e) {  // no room for the temporary file, or the rename refused
    fail(file, e.code().message());
  }
}

}  // namespace lexo
