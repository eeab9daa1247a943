#include "lexo_app/exchange/formula_cells.h"

namespace lexo {

namespace {

// What starts a formula in Excel and LibreOffice, and what they drop or split at the start of a
// cell. A line feed is among them because an import turns every CR into one before it reads
// the cells: a guarded CR reaches the reader as "'" and a line feed.
constexpr std::string_view FORMULA_STARTS = "=+-@\t\r\n";

bool needs_guard(std::string_view cell) {
  const size_t first = cell.find_first_not_of('\'');
  return first != std::string_view::npos && FORMULA_STARTS.find(cell[first]) != std::string_view::npos;
}

}  // namespace

std::string guard_formula(std::string_view cell) {
  return needs_guard(cell) ? "'" + std::string(cell) : std::string(cell);
}

std::string_view unguard_formula(std::string_view cell) {
  if (!cell.empty() && cell.front() == '\'' && needs_guard(cell.substr(1))) cell.remove_prefix(1);
  return cell;
}

}  // namespace lexo
