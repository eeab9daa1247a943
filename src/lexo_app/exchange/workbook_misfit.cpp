// The cells and rows of an export table against Excel's limits.
#include "lexo_app/exchange/workbook_misfit.h"

#include "core/fill.h"
#include "core/text.h"

namespace lexo {

namespace {

constexpr const char* TOO_LONG =
    "Excel の 1 つのセルに入るのは 32,767 文字までなので書き出せません: %s 行目（登録NO %s）の「%s」が %s 文字あります。"
    "CSV なら書き出せます";
constexpr const char* TOO_MANY =
    "Excel の 1 つのシートに入るのは 1,048,575 行までなので書き出せません（%s 行あります）。CSV なら書き出せます";

size_t utf16_units(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size();) n += core::next_char(text, i) >= 0x10000 ? 2 : 1;
  return n;
}

}  // namespace

std::string workbook_misfit(const ExportTable& table) {
  if (table.rows.size() > SHEET_ROWS_MAX) return core::fill(TOO_MANY, {std::to_string(table.data_rows())});
  const auto& header = table.rows.front();
  for (size_t r = 1; r < table.rows.size(); ++r) {
    const auto& row = table.rows[r];
    for (size_t c = 0; c < row.size() && c < header.size(); ++c) {
      // A byte count within the limit cannot hold more characters than that.
      if (row[c].size() <= CELL_TEXT_MAX) continue;
      if (size_t n = utf16_units(row[c]); n > CELL_TEXT_MAX) {
        return core::fill(TOO_LONG, {std::to_string(r + 1), row.front(), header[c], std::to_string(n)});
      }
    }
  }
  return {};
}

}  // namespace lexo
