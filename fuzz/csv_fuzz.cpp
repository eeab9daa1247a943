// Any bytes: the CSV splitter either refuses with a line number or gives rows that, written
// in the writing form, read back as the same rows; the word CSV reader never fails harder
// than an error text, gives no rows for a file it refuses on opening, and reports a quoting
// fault found later only then; the reader of lists of any shape
// gives rows of its column count.
#include "core/csv.h"
#include "core/paths.h"
#include "lexo_app/exchange/any_csv.h"
#include "lexo_app/exchange/word_csv.h"
#include "scratch_dir.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check_round_trip(std::string_view text) {
  std::vector<core::csv::Row> rows;
  try {
    rows = core::csv::parse(text, 4096);
  } catch (const core::csv::Error& e) {
    if (e.line == 0) std::abort();
    return;
  }
  std::string written;
  for (const auto& row : rows) {
    // A row of one empty cell is a blank line, which the writing form cannot tell apart.
    if (row.size() == 1 && row[0].empty()) return;
    for (size_t i = 0; i < row.size(); ++i) {
      if (i) written += ',';
      core::csv::append_cell(written, row[i]);
    }
    written += '\n';
  }
  if (core::csv::parse(written, 1 << 20) != rows) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  check_round_trip(bytes);

  static const auto file = fuzz::scratch_dir() / "words.csv";
  core::write_file(file, bytes);
  const lexo::WordCsv csv(file);
  size_t rows = 0;
  const std::string fault = csv.each([&](lexo::WordRow&&) { ++rows; });
  if (!csv.error().empty() && (rows != 0 || !fault.empty())) std::abort();

  // The reader of lists of any shape: every row it gives has exactly its column count.
  const lexo::AnyCsv any(lexo::word_list_text(bytes));
  any.each(any.header_guess(), [&](size_t, std::vector<std::string>& cells) {
    if (cells.size() != any.columns()) std::abort();
    return true;
  });
  if (any.proposal(false).size() != any.columns()) std::abort();
  return 0;
}
