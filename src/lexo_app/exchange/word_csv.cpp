#include "lexo_app/exchange/word_csv.h"
#include "core/fill.h"

#include "core/codec.h"
#include "core/paths.h"
#include "core/text.h"
#include "lexo_app/store/db.h"

#include <algorithm>

namespace lexo {

namespace {

constexpr const char* NO_ENCODING = "文字コードが分かりませんでした";
constexpr const char* NO_HEADER = "見出しの行がありません";
constexpr const char* MISSING_HEADERS = "見出しに %s がありません";
constexpr const char* HEADER_JOIN = "・";
constexpr std::string_view BOM_CHAR = "\xEF\xBB\xBF";  // U+FEFF in UTF-8

bool blank_row(const core::csv::Row& row) {
  return std::all_of(row.begin(), row.end(), [](const std::string& c) { return core::trim(c).empty(); });
}

std::string header_name(const std::string& cell) {
  std::string name = core::trim(cell);
  size_t start = 0;
  while (name.compare(start, BOM_CHAR.size(), BOM_CHAR) == 0) start += BOM_CHAR.size();
  return name.substr(start);
}

std::string cell_of(const std::map<std::string, std::string>& cells, const std::string& name) {
  auto it = cells.find(name);
  return it == cells.end() ? std::string() : it->second;
}

// Column positions in a row for each of CSV_COLS, or npos when the header lacks it.
using Positions = std::array<size_t, CSV_COLS.size()>;
constexpr size_t NOT_THERE = static_cast<size_t>(-1);

// The rightmost header cell of each name wins, as if the row were read into a mapping.
Positions positions_of(const std::vector<std::string>& header) {
  Positions pos;
  pos.fill(NOT_THERE);
  for (size_t i = 0; i < header.size(); ++i)
    for (size_t k = 0; k < CSV_COLS.size(); ++k)
      if (header[i] == CSV_COLS[k]) pos[k] = i;
  return pos;
}

WordRow to_row(const std::array<std::string, CSV_COLS.size()>& v) {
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

}  // namespace

WordRow csv_to_row(const std::map<std::string, std::string>& cells) {
  std::array<std::string, CSV_COLS.size()> v;
  for (size_t k = 0; k < CSV_COLS.size(); ++k) v[k] = cell_of(cells, CSV_COLS[k]);
  return to_row(v);
}

CsvRead read_csv(const std::filesystem::path& path) {
  std::string bytes = core::read_file(path);
  auto decoded = core::decode_user_text(bytes);
  bytes.clear();
  // A NUL byte decodes, but no text file of cards holds one.
  if (!decoded || decoded->text.find('\0') != std::string::npos) return {{}, NO_ENCODING};

  std::vector<core::csv::Row> table;
  try {
    table = core::csv::parse(core::normalize_newlines(decoded->text));
  } catch (const core::csv::Error& e) {
    return {{}, e.what()};
  }

  CsvRead out;
  std::vector<std::string> header;
  Positions positions{};
  bool have_header = false;
  for (auto& row : table) {
    if (row.empty() || blank_row(row)) continue;
    if (!have_header) {
      for (const auto& cell : row) header.push_back(header_name(cell));
      positions = positions_of(header);
      have_header = true;
      continue;
    }
    std::array<std::string, CSV_COLS.size()> cells;
    for (size_t k = 0; k < CSV_COLS.size(); ++k)
      if (positions[k] < row.size()) cells[k] = core::trim(row[positions[k]]);
    out.rows.push_back(to_row(cells));
  }
  if (!have_header) return {{}, NO_HEADER};
  std::vector<std::string> missing;
  for (const std::string& required : {CSV_COLS[0], CSV_COLS[3]})
    if (std::find(header.begin(), header.end(), required) == header.end()) missing.push_back(required);
  if (!missing.empty())
    return {{}, core::fill(MISSING_HEADERS, {core::join(missing, HEADER_JOIN)})};
  return out;
}

void write_excel_csv(const std::filesystem::path& path, const std::vector<core::csv::Row>& rows) {
  std::string text;
  for (const auto& row : rows) core::csv::append_row(text, row);
  core::write_file(path, core::encode_cp932(text));
}

}  // namespace lexo
