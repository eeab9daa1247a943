#include "lexo_app/exchange/any_csv.h"

#include "core/codec.h"
#include "core/csv.h"
#include "core/fill.h"
#include "core/paths.h"
#include "core/text.h"
#include "lexo_app/exchange/formula_cells.h"
#include "lexo_app/exchange/word_list_caps.h"
#include "lexo_app/exchange/workbook/workbook.h"

#include <algorithm>
#include <utility>

namespace lexo {

namespace {

constexpr const char* COLUMN_NAME = "列";
constexpr const char* COMMA_SEPARATED = "カンマ区切り";
constexpr const char* TAB_SEPARATED = "タブ区切り";
constexpr size_t SAMPLED_ROWS = 10;
constexpr const char* TOO_MANY_COLUMNS = "列が多すぎます（%s 列あります。%s 列まで）";

// Field index in CSV_KEYS and the names that mean it, ASCII letters in lower case.
const std::vector<std::pair<size_t, std::vector<std::string>>> HEADER_NAMES = {
    {0, {"登録no", "reg_no"}},
    {1, {"枝番", "branch_no"}},
    {2, {"レベル", "level"}},
    {3, {"英単語", "単語", "word", "english"}},
    {4, {"品詞", "part of speech", "pos"}},
    {5, {"意味(日本語)", "意味", "和訳", "日本語", "meaning", "japanese", "ja"}},
    {6, {"意味(英語)", "en"}},
    {7, {"例文(英語)", "例文", "example", "ex_en"}},
    {8, {"例文(日本語)", "例文訳", "例文の訳", "ex_ja"}},
    {9, {"解説", "メモ", "note"}},
};

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool is_ascii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

const char* encoding_name(core::Encoding e) {
  switch (e) {
    case core::Encoding::utf8_bom: return "UTF-8 (BOM)";
    case core::Encoding::utf8: return "UTF-8";
    // The name the learner's texts and Excel's save dialog use.
    default: return "Shift_JIS";
  }
}

// The first line that holds anything but white space decides.
char separator_of(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!core::trim_view(line).empty())
      return std::count(line.begin(), line.end(), '\t') > std::count(line.begin(), line.end(), ',') ? '\t' : ',';
    start = end + 1;
  }
  return ',';
}

// Reads every row's trimmed cells, keeping no more than the column cap of them; hands the
// rows that are not blank to fn with their width (up to the last cell with text, counted
// past the cap too, so that a file too wide can say how wide it is). A text file's cells lose
// the "'" our CSV writer puts before a formula, as WordCsv's do; a workbook's cells are typed
// texts and stay as they are.
template <class Fn>
void each_row(std::string_view text, char separator, bool workbook, Fn&& fn) {
  core::csv::Reader reader(text, core::csv::CELL_MAX, separator);
  std::vector<std::string> cells;
  for (;;) {
    cells.clear();
    size_t width = 0;
    if (!reader.next_views([&](size_t i, std::string_view cell) {
          const std::string_view trimmed = core::trim_view(workbook ? cell : unguard_formula(cell));
          if (!trimmed.empty()) width = i + 1;
          if (i < WORD_LIST_COLUMNS_MAX) cells.emplace_back(trimmed);
        }))
      return;
    if (width > 0 && !fn(cells, width)) return;
  }
}

}  // namespace

std::optional<size_t> field_of_header(const std::string& header) {
  const std::string name = ascii_lower(header_name(header));
  for (const auto& [field, names] : HEADER_NAMES)
    if (std::find(names.begin(), names.end(), name) != names.end()) return field;
  return std::nullopt;
}

std::string AnyCsv::label() const {
  if (workbook_) return encoding_;
  return encoding_ + " ・ " + (separator_ == '\t' ? TAB_SEPARATED : COMMA_SEPARATED);
}

AnyCsv::AnyCsv(WordListText list) {
  if (!list.error.empty()) {
    error_ = list.error;
    return;
  }
  text_ = std::move(list.text);
  workbook_ = list.workbook;
  encoding_ = list.workbook ? WORKBOOK_ENCODING : encoding_name(list.encoding);
  separator_ = list.workbook ? ',' : separator_of(text_);
  try {
    size_t rows = 0;
    each_row(text_, separator_, workbook_, [&](std::vector<std::string>& cells, size_t width) {
      columns_ = std::max(columns_, width);
      if (rows == 0) first_row_ = cells;
      return ++rows <= WORD_LIST_ROWS_MAX;
    });
    if (rows > WORD_LIST_ROWS_MAX)
      error_ = core::fill(TOO_MANY_ROWS, {std::to_string(WORD_LIST_ROWS_MAX)});
    else if (columns_ > WORD_LIST_COLUMNS_MAX)
      error_ = core::fill(TOO_MANY_COLUMNS, {std::to_string(columns_), std::to_string(WORD_LIST_COLUMNS_MAX)});
  } catch (const core::csv::Error& e) {
    error_ = e.what();
  }
  if (!error_.empty()) {
    text_ = std::string();
    return;
  }
  header_guess_ = std::any_of(first_row_.begin(), first_row_.end(),
                              [](const std::string& c) { return field_of_header(c).has_value(); });
}

std::vector<std::string> AnyCsv::column_names(bool header) const {
  std::vector<std::string> names;
  for (size_t i = 0; i < columns_; ++i) {
    std::string name = header && i < first_row_.size() ? header_name(first_row_[i]) : std::string();
    names.push_back(name.empty() ? COLUMN_NAME + std::to_string(i + 1) : name);
  }
  return names;
}

void AnyCsv::each(bool header, const std::function<bool(size_t, std::vector<std::string>&)>& fn) const {
  if (!error_.empty()) return;
  bool skip_header = header;
  size_t row_no = header ? 2 : 1;
  each_row(text_, separator_, workbook_, [&](std::vector<std::string>& cells, size_t) {
    if (skip_header) {
      skip_header = false;
      return true;
    }
    cells.resize(columns_);
    return fn(row_no++, cells);
  });
}

Mapping AnyCsv::proposal(bool header) const {
  Mapping mapping(columns_);
  if (header) {
    for (size_t i = 0; i < columns_ && i < first_row_.size(); ++i) {
      auto field = field_of_header(first_row_[i]);
      if (!field) continue;
      for (auto& earlier : mapping)
        if (earlier == field) earlier.reset();
      mapping[i] = field;
    }
    return mapping;
  }
  // No names to go by: English words are ASCII, meanings are not.
  std::vector<int> ascii(columns_, 0), other(columns_, 0);
  size_t seen = 0;
  each(false, [&](size_t, std::vector<std::string>& cells) {
    for (size_t i = 0; i < cells.size(); ++i)
      if (!cells[i].empty()) ++(is_ascii(cells[i]) ? ascii[i] : other[i]);
    return ++seen < SAMPLED_ROWS;
  });
  std::optional<size_t> word, meaning;
  for (size_t i = 0; i < columns_; ++i) {
    if (!word && ascii[i] > other[i])
      word = i;
    else if (!meaning && other[i] > ascii[i])
      meaning = i;
  }
  if (word) mapping[*word] = 3;
  if (meaning) mapping[*meaning] = 5;
  return mapping;
}

}  // namespace lexo
