#include "lexo_app/exchange/word_csv.h"
#include "core/fill.h"

#include "core/codec.h"
#include "core/paths.h"
#include "core/text.h"
#include "lexo_app/exchange/workbook_component.h"
#include "lexo_app/store/db.h"


namespace lexo {

namespace {

constexpr const char* NO_HEADER = "見出しの行がありません";
constexpr const char* MISSING_HEADERS = "見出しに %s がありません";
constexpr const char* HEADER_JOIN = "・";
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

WordRow cells_to_row(const WordCells& v) {
  WordRow r;
  r.reg_no = core::trim(v[0]);
  if (auto n = core::parse_int(v[1]); n && !core::trim(v[1]).empty()) r.branch_no = *n;
  r.level = norm_level(json(v[2]));
  r.word = v[3];
  r.pos = v[4];
  r.ja = v[5];
  r.en = v[6];
  r.ex_en = v[7];
  r.ex_ja = v[8];
  r.note = v[9];
  return r;
}

WordRow csv_to_row(const std::map<std::string, std::string>& cells) {
  std::array<std::string, CSV_COLS.size()> v;
  for (size_t k = 0; k < CSV_COLS.size(); ++k) v[k] = cell_of(cells, CSV_COLS[k]);
  return cells_to_row(v);
}

namespace {

// The header's positions, then every data row; with `each` null the rows are only checked.
// Only the cells of the ten named columns are kept, so a row of a million cells costs one.
std::string read_rows(std::string_view text, const std::function<void(WordRow&&)>* each) {
  core::csv::Reader reader(text);
  Positions positions;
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

  std::array<std::string, CSV_COLS.size()> cells;
  for (;;) {
    for (auto& c : cells) c.clear();
    blank = true;
    const bool more = reader.next([&](size_t i, const std::string& cell) {
      if (blank && !core::trim(cell).empty()) blank = false;
      if (!each) return;
      for (size_t k = 0; k < CSV_COLS.size(); ++k)
        if (positions[k] == i) cells[k] = core::trim(cell);
    });
    if (!more) return "";
    if (!blank && each) (*each)(cells_to_row(cells));
  }
}

}  // namespace

WordListText read_word_list_text(const std::filesystem::path& path) {
  const std::string bytes = core::read_file(path);
  if (looks_like_zip(bytes)) {
    try {
      WorkbookText book = workbook_component().read(bytes);
      return {std::move(book.text), core::Encoding::utf8, true, std::move(book.error)};
    } catch (const std::runtime_error& e) {  // the reader could not be loaded
      return {{}, core::Encoding::utf8, true, e.what()};
    }
  }
  auto decoded = core::decode_user_text(bytes);
  // A NUL byte decodes, but no text file of words holds one: this is a binary file.
  if (!decoded || decoded->text.find('\0') != std::string::npos) return {{}, core::Encoding::utf8, false, NO_ENCODING};
  core::normalize_newlines_in_place(decoded->text);
  return {std::move(decoded->text), decoded->encoding, false, {}};
}

WordCsv::WordCsv(const std::filesystem::path& path) {
  auto list = read_word_list_text(path);
  if (!list.error.empty()) {
    error_ = list.error;
    return;
  }
  text_ = std::move(list.text);
  try {
    error_ = read_rows(text_, nullptr);
  } catch (const core::csv::Error& e) {
    error_ = e.what();
  }
  if (!error_.empty()) text_ = std::string();
}

void WordCsv::each(const std::function<void(WordRow&&)>& fn) const {
  if (error_.empty()) read_rows(text_, &fn);
}

void write_excel_csv(const std::filesystem::path& path, const std::vector<core::csv::Row>& rows) {
  std::string text;
  for (const auto& row : rows) core::csv::append_row(text, row);
  core::write_file(path, core::encode_cp932(text));
}

}  // namespace lexo
