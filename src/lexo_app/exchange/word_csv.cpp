#include "lexo_app/exchange/word_csv.h"

#include "core/codec.h"
#include "core/fill.h"
#include "core/paths.h"
#include "core/replace_file.h"
#include "core/text.h"
#include "lexo_app/exchange/formula_cells.h"
#include "lexo_app/exchange/word_list_caps.h"
#include "lexo_app/exchange/workbook/use/workbook_component.h"
#include "lexo_app/store/db.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace lexo {

namespace {

constexpr const char* NO_HEADER = "見出しの行がありません";
constexpr const char* MISSING_HEADERS = "見出しに %s がありません";
constexpr const char* HEADER_JOIN = "・";
constexpr const char* FILE_MISSING = "ファイルが見つかりません: ";
constexpr const char* NOT_A_FILE = "ファイルではないので読めません: ";
constexpr const char* FILE_TOO_BIG = "ファイルが大きすぎます（%s MB まで）";
constexpr std::string_view BOM_CHAR = "\xEF\xBB\xBF";  // U+FEFF in UTF-8


std::string cell_of(const std::map<std::string, std::string>& cells, const std::string& name) {
  auto it = cells.find(name);
  return it == cells.end() ? std::string() : it->second;
}

// Column positions in a row for each of CSV_COLS, or npos when the header lacks it.
using Positions = std::array<size_t, CSV_COLS.size()>;
constexpr size_t NOT_THERE = static_cast<size_t>(-1);

}  // namespace

std::string header_name(const std::string& cell) {
  std::string name = core::trim(cell);
  size_t start = 0;
  while (name.compare(start, BOM_CHAR.size(), BOM_CHAR) == 0) start += BOM_CHAR.size();
  return name.substr(start);
}

namespace {

// A branch cell: plain digits directly, anything else (full-width digits, a sign) through the
// number parser; 1 when it is empty or no whole number; none for a whole number beyond 64 bits.
std::optional<int64_t> branch_of(std::string_view cell) {
  int64_t n = 0;
  auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), n);
  if (!cell.empty() && ec == std::errc() && end == cell.data() + cell.size()) return n;
  if (auto parsed = core::parse_int(cell)) return *parsed;
  if (core::is_whole_number(cell)) return std::nullopt;
  return 1;
}

// The trimmed cells into a row. The texts change places with the row's, so that neither
// side is copied and both keep their room for the next row.
void fill_row(WordCells& v, WordRow& r) {
  r.reg_no.assign(core::trim_view(v[0]));
  const std::optional<int64_t> branch = branch_of(core::trim_view(v[1]));
  r.branch_no = branch.value_or(1);
  r.branch_too_big = !branch;
  r.level = level_of(v[2]);
  r.word.swap(v[3]);
  r.pos.swap(v[4]);
  r.ja.swap(v[5]);
  r.en.swap(v[6]);
  r.ex_en.swap(v[7]);
  r.ex_ja.swap(v[8]);
  r.note.swap(v[9]);
}

}  // namespace

std::string level_of(std::string_view cell) {
  // Plain digits are the usual level; the number parser would take a copy for each.
  constexpr size_t DIGITS_MAX = 9;
  const bool plain = !cell.empty() && cell.size() <= DIGITS_MAX &&
                     std::all_of(cell.begin(), cell.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!plain) return norm_level(json(std::string(cell)));
  int n = 0;
  std::from_chars(cell.data(), cell.data() + cell.size(), n);
  return n >= LEVEL_MIN && n <= LEVEL_MAX ? std::to_string(n) : std::string();
}

WordRow cells_to_row(const WordCells& v) {
  WordCells cells = v;
  WordRow r;
  fill_row(cells, r);
  return r;
}

WordRow csv_to_row(const std::map<std::string, std::string>& cells) {
  std::array<std::string, CSV_COLS.size()> v;
  for (size_t k = 0; k < CSV_COLS.size(); ++k) v[k] = cell_of(cells, CSV_COLS[k]);
  return cells_to_row(v);
}

namespace {

// The positions of the ten columns in the first row that is not blank; the reader is left
// on the first data row. Returns the refusal, empty when the header is usable.
std::string read_header(core::csv::Reader& reader, Positions& positions) {
  bool blank = true;
  while (blank) {
    positions.fill(NOT_THERE);
    const bool more = reader.next([&](size_t i, const std::string& cell) {
      const std::string name = header_name(cell);
      if (!core::trim(cell).empty()) blank = false;
      for (size_t k = 0; k < CSV_COLS.size(); ++k)
        if (name == CSV_COLS[k]) positions[k] = i;  // the rightmost of two same names wins
    });
    if (!more) return NO_HEADER;
  }
  std::vector<std::string> missing;
  for (size_t k : {size_t{0}, size_t{3}})  // 登録NO, 英単語
    if (positions[k] == NOT_THERE) missing.push_back(CSV_COLS[k]);
  if (!missing.empty()) return core::fill(MISSING_HEADERS, {core::join(missing, HEADER_JOIN)});
  return "";
}

// Every data row after the header, made in the same row and cells each time. Only the cells
// of the ten named columns are kept, so a row of a million cells costs one. A text file's
// cells lose the "'" our CSV writer puts before a formula; a workbook's cells are typed texts,
// whose "'" is part of the word.
void read_rows(core::csv::Reader& reader, const Positions& positions, bool workbook,
               const std::function<void(WordRow&&)>& each) {
  WordCells cells;
  WordRow row;
  for (;;) {
    for (auto& c : cells) c.clear();
    bool blank = true;
    const bool more = reader.next_views([&](size_t i, std::string_view cell) {
      const std::string_view text = core::trim_view(workbook ? cell : unguard_formula(cell));
      if (!text.empty()) blank = false;
      for (size_t k = 0; k < CSV_COLS.size(); ++k)
        if (positions[k] == i) cells[k].assign(text);
    });
    if (!more) return;
    if (blank) continue;
    fill_row(cells, row);
    each(std::move(row));
  }
}

// True when more rows than the cap hold text, the header counted, so that a list too long
// is refused before its first row is written. A quoting fault ends the count; each() tells it.
bool too_many_rows(core::csv::Reader& reader) {
  size_t rows = 1;
  try {
    for (;;) {
      bool blank = true;
      const bool more = reader.next_views([&](size_t, std::string_view cell) {
        if (!core::trim_view(cell).empty()) blank = false;
      });
      if (!more) return false;
      if (!blank && ++rows > WORD_LIST_ROWS_MAX) return true;
    }
  } catch (const core::csv::Error&) {
    return false;
  }
}

}  // namespace

std::string file_refusal(const core::RegularFile& file, const std::string& path) {
  switch (file.refusal) {
    case core::RegularFile::Refusal::none: break;
    case core::RegularFile::Refusal::missing: return FILE_MISSING + path;
    case core::RegularFile::Refusal::not_regular: return NOT_A_FILE + path;
    case core::RegularFile::Refusal::too_big:
      return core::fill(FILE_TOO_BIG, {std::to_string(WORD_LIST_FILE_MAX >> 20)});
    case core::RegularFile::Refusal::unreadable: return std::strerror(file.error);
  }
  return "";
}

WordListText read_word_list_text(const std::filesystem::path& path) {
  core::RegularFile file = core::read_regular_file(path, WORD_LIST_FILE_MAX);
  if (file.refusal != core::RegularFile::Refusal::none)
    return {{}, core::Encoding::utf8, false, file_refusal(file, path.string())};
  return word_list_text(std::move(file.bytes));
}

WordListText word_list_text(std::string bytes) {
  if (looks_like_zip(bytes)) {
    try {
      WorkbookText book = workbook_component().read(bytes);
      return {std::move(book.text), core::Encoding::utf8, true, std::move(book.error)};
    } catch (const std::runtime_error& e) {  // the reader could not be loaded
      return {{}, core::Encoding::utf8, true, e.what()};
    }
  }
  auto decoded = core::decode_user_text(std::move(bytes));
  // A NUL byte decodes, but no text file of words holds one: this is a binary file.
  if (!decoded || decoded->text.find('\0') != std::string::npos) return {{}, core::Encoding::utf8, false, NO_ENCODING};
  core::normalize_newlines_in_place(decoded->text);
  return {std::move(decoded->text), decoded->encoding, false, {}};
}

WordCsv::WordCsv(const std::filesystem::path& path) : WordCsv(read_word_list_text(path)) {}

WordCsv::WordCsv(WordListText list) {
  if (!list.error.empty()) {
    error_ = list.error;
    return;
  }
  text_ = std::move(list.text);
  workbook_ = list.workbook;
  core::csv::Reader reader(text_);
  Positions positions;
  try {
    error_ = read_header(reader, positions);
    if (error_.empty() && too_many_rows(reader))
      error_ = core::fill(TOO_MANY_ROWS, {std::to_string(WORD_LIST_ROWS_MAX)});
  } catch (const core::csv::Error& e) {
    error_ = e.what();
  }
  if (!error_.empty()) text_ = std::string();
}

std::string WordCsv::each(const std::function<void(WordRow&&)>& fn) const {
  if (!error_.empty()) return "";
  core::csv::Reader reader(text_);
  Positions positions;
  read_header(reader, positions);
  try {
    read_rows(reader, positions, workbook_, fn);
  } catch (const core::csv::Error& e) {
    return e.what();
  }
  return "";
}

void write_excel_csv(const std::filesystem::path& path, const std::vector<core::csv::Row>& rows) {
  std::string text;
  core::csv::Row written;
  for (const auto& row : rows) {
    written.clear();
    for (const auto& cell : row) written.push_back(guard_formula(cell));
    core::csv::append_row(text, written);
  }
  core::replace_file(path, core::encode_cp932(text));
}

}  // namespace lexo
