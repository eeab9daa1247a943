#include "lexo_app/exchange/workbook/workbook_sheet.h"

#include "core/csv.h"
#include "core/fill.h"
#include "core/text.h"
#include "lexo_app/exchange/word_list_caps.h"
#include "lexo_app/exchange/workbook/workbook_xml.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <queue>
#include <utility>
#include <vector>

namespace lexo {

namespace {

constexpr const char* SHEET_DAMAGED = "Excel ブックのシートが壊れています（%s）";
constexpr const char* TOO_MANY_ROWS = "Excel ブックのシートの行が多すぎます（%s 行まで）";
constexpr const char* TOO_MUCH_TEXT = "Excel ブックのシートが大きすぎます（文字が %s MB を超えます）";
constexpr const char* TOO_MANY_MERGES = "Excel ブックのシートに結合セルが多すぎます（%s 個まで）";
constexpr const char* LONG_CELL = "Excel ブックに長すぎるセルがあります（%s）";
constexpr const char* TOO_MANY_COLUMNS = "Excel ブックのシートの列が多すぎます（%s が %s 列目です。%s 列まで読みます）";
// A cell's text as the sheet writes it shrinks at most sevenfold when shown ("_x0041_" is
// "A"): more than this can never show within a cell's cap, and is not held to find out.
constexpr size_t RAW_CELL_MAX = 8 * core::csv::CELL_MAX;
// Text past the first 16 MB grows with the file: four bytes for each byte of it.
constexpr size_t TEXT_FREE = size_t{16} << 20;
constexpr size_t TEXT_PER_FILE_BYTE = 4;
// The limits of a sheet: columns A to XFD, rows 1 to 1,048,576.
constexpr uint32_t SHEET_COLS = 16384;
constexpr uint32_t SHEET_ROWS = 1048576;

// A cell's place: column from 0, row from 1.
struct Ref {
  uint32_t col = 0, row = 0;
};

std::optional<Ref> parse_ref(std::string_view s) {
  Ref ref;
  size_t i = 0;
  uint32_t col = 0;
  while (i < s.size() && i < 3 && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) {
    col = col * 26 + static_cast<uint32_t>((s[i] | 0x20) - 'a' + 1);
    ++i;
  }
  if (i == 0 || col > SHEET_COLS) return std::nullopt;
  ref.col = col - 1;
  auto [end, ec] = std::from_chars(s.data() + i, s.data() + s.size(), ref.row);
  if (ec != std::errc() || end != s.data() + s.size() || i == s.size() || s[i] < '0' || s[i] > '9' || ref.row < 1 ||
      ref.row > SHEET_ROWS)
    return std::nullopt;
  return ref;
}

std::string ref_name(Ref ref) {
  std::string letters;
  for (uint32_t c = ref.col + 1; c > 0; c = (c - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(ref.row);
}

// 12 for 12.0; otherwise the shortest decimal that reads back as the same number, never in
// exponent form. What is not a finite number stays as written.
std::string shown_number(const std::string& v) {
  const std::string s = core::trim(v);
  double d = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(d)) return s;
  if (d == 0) d = 0;  // no "-0"
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

struct Area {
  uint32_t top, left, bottom, right;
};

// The merged areas that cross the current row, by their left column; rows come in order.
class Merges {
 public:
  void add(Area a) {
    if (all_.size() == WORKBOOK_MERGES_MAX)
      throw WorkbookError(core::fill(TOO_MANY_MERGES, {std::to_string(WORKBOOK_MERGES_MAX)}));
    all_.push_back(a);
  }
  void prepare() {
    std::sort(all_.begin(), all_.end(), [](const Area& a, const Area& b) { return a.top < b.top; });
  }
  void to_row(uint32_t row) {
    row_ = row;
    for (; next_ < all_.size() && all_[next_].top <= row; ++next_) {
      const Area& a = all_[next_];
      if (a.bottom < row) continue;
      active_[a.left] = a;
      ends_.emplace(a.bottom, a.left);
    }
    while (!ends_.empty() && ends_.top().first < row) {
      auto it = active_.find(ends_.top().second);
      if (it != active_.end() && it->second.bottom == ends_.top().first) active_.erase(it);
      ends_.pop();
    }
  }
  // True for a cell of an area in the current row other than the area's top-left one.
  bool empty() const { return all_.empty(); }
  bool covered(uint32_t col) const {
    auto it = active_.upper_bound(col);
    if (it == active_.begin()) return false;
    const Area& a = std::prev(it)->second;
    return col <= a.right && !(row_ == a.top && col == a.left);
  }

 private:
  std::vector<Area> all_;
  size_t next_ = 0;
  uint32_t row_ = 0;
  std::map<uint32_t, Area> active_;
  std::priority_queue<std::pair<uint32_t, uint32_t>, std::vector<std::pair<uint32_t, uint32_t>>, std::greater<>> ends_;
};

void parse_sheet(const WorkbookZip& zip, const std::string& path, WorkbookXml::Handlers handlers) {
  WorkbookXml xml(path, std::move(handlers));
  zip.read(path, SHEET_PART_MAX, [&](std::string_view piece) { xml.feed(piece); });
  xml.finish();
}

Area merge_area(const char* ref) {
  const std::string_view r(ref);
  const size_t colon = r.find(':');
  auto a = parse_ref(r.substr(0, colon));
  auto b = colon == std::string_view::npos ? a : parse_ref(r.substr(colon + 1));
  if (!a || !b) throw WorkbookError(core::fill(SHEET_DAMAGED, {std::string(r)}));
  return {std::min(a->row, b->row), std::min(a->col, b->col), std::max(a->row, b->row), std::max(a->col, b->col)};
}

// Builds the text from the cells as the parser meets them.
class SheetWriter {
 public:
  SheetWriter(const SharedStrings& strings, Merges merges, size_t text_max)
      : strings_(strings), merges_(std::move(merges)), text_max_(text_max) {}

  void start(std::string_view name, const char** attrs) {
    if (in_cell_) {
      if (name == "v")
        in_v_ = true;
      else if (name == "is")
        in_is_ = true;
      else if (in_is_)
        rich_.start(name);
    } else if (name == "row") {
      start_row(xml_attr(attrs, "r"));
    } else if (name == "c" && in_row_) {
      start_cell(xml_attr(attrs, "r"), xml_attr(attrs, "t"));
    } else if (name == "mergeCell") {
      if (const char* ref = xml_attr(attrs, "ref")) found_.add(merge_area(ref));
    }
  }

  void end(std::string_view name) {
    if (!in_cell_) {
      if (name == "row" && in_row_) end_row();
    } else if (name == "c") {
      end_cell();
    } else if (name == "v") {
      in_v_ = false;
    } else if (name == "is") {
      in_is_ = false;
      value_ = rich_.take();
    } else if (in_is_) {
      rich_.end(name);
    }
  }

  void text(std::string_view s) {
    if (in_v_)
      value_ += s;
    else if (in_is_)
      rich_.text(s);
    if (value_.size() + rich_.size() > RAW_CELL_MAX)
      throw WorkbookError(core::fill(LONG_CELL, {ref_name({col_, row_})}));
  }

  std::string take() { return std::move(text_); }
  // The merged areas listed after the cells, which the cells read so far did not know of.
  Merges& found() { return found_; }

 private:
  [[noreturn]] static void damaged(const std::string& where) {
    throw WorkbookError(core::fill(SHEET_DAMAGED, {where}));
  }

  void start_row(const char* r) {
    uint32_t row = row_ + 1;
    if (r) {
      auto [end, ec] = std::from_chars(r, r + std::char_traits<char>::length(r), row);
      if (ec != std::errc() || *end != '\0') damaged(std::string("行 ") + r);
    }
    if (row <= row_ || row > SHEET_ROWS) damaged("行 " + std::to_string(row));
    row_ = row;
    in_row_ = true;
    next_col_ = 0;
    cells_.clear();
    row_bytes_ = 0;
    merges_.to_row(row);
  }

  void start_cell(const char* r, const char* t) {
    Ref ref{next_col_, row_};
    if (r) {
      auto parsed = parse_ref(r);
      if (!parsed || parsed->row != row_ || parsed->col < next_col_) damaged(r);
      ref = *parsed;
    }
    if (ref.col >= SHEET_COLS) damaged(ref_name(ref));
    col_ = ref.col;
    next_col_ = ref.col + 1;
    type_ = t ? t : "n";
    value_.clear();
    in_cell_ = true;
  }

  std::string shown() const {
    if (type_ == "inlineStr") return value_;
    if (value_.empty()) return value_;
    if (type_ == "s") return std::string(strings_.at(value_));
    if (type_ == "n") return shown_number(value_);
    if (type_ == "b") {
      const std::string v = core::trim(value_);
      return v == "1" ? "TRUE" : v == "0" ? "FALSE" : v;
    }
    if (type_ == "str") return unescape_xstring(value_);
    return value_;  // an error such as #N/A, or a date in ISO form
  }

  void end_cell() {
    in_cell_ = in_v_ = in_is_ = false;
    if (merges_.covered(col_)) return;
    std::string s = shown();
    if (s.empty()) return;
    if (col_ >= WORD_LIST_COLUMNS_MAX)
      throw WorkbookError(core::fill(
          TOO_MANY_COLUMNS, {ref_name({col_, row_}), std::to_string(col_ + 1), std::to_string(WORD_LIST_COLUMNS_MAX)}));
    if (s.size() > core::csv::CELL_MAX) throw WorkbookError(core::fill(LONG_CELL, {ref_name({col_, row_})}));
    row_bytes_ += s.size();
    if (text_.size() + row_bytes_ > text_max_) too_much();
    cells_.emplace_back(col_, std::move(s));
  }

  void end_row() {
    in_row_ = false;
    if (cells_.empty()) return;
    // Only rows with text count: Excel may list empty formatted rows down to the sheet's end.
    if (row_ > WORKBOOK_ROWS_MAX) throw WorkbookError(core::fill(TOO_MANY_ROWS, {std::to_string(WORKBOOK_ROWS_MAX)}));
    uint32_t at = 0;
    for (const auto& [col, s] : cells_) {
      text_.append(col - at, ',');
      core::csv::append_cell(text_, s);
      at = col;
    }
    text_ += '\n';
    if (text_.size() > text_max_) too_much();
  }

  [[noreturn]] void too_much() const {
    throw WorkbookError(core::fill(TOO_MUCH_TEXT, {std::to_string(text_max_ >> 20)}));
  }

  const SharedStrings& strings_;
  Merges merges_, found_;
  const size_t text_max_;
  std::string text_;
  uint32_t row_ = 0, col_ = 0, next_col_ = 0;
  bool in_row_ = false, in_cell_ = false, in_v_ = false, in_is_ = false;
  std::string type_, value_;
  RichText rich_;
  std::vector<std::pair<uint32_t, std::string>> cells_;
  size_t row_bytes_ = 0;
};

}  // namespace

size_t workbook_text_max(size_t file_size) {
  return std::min(WORKBOOK_TEXT_MAX, TEXT_FREE + TEXT_PER_FILE_BYTE * file_size);
}

std::string sheet_text(const WorkbookZip& zip, const std::string& path, const SharedStrings& strings) {
  auto read = [&](Merges merges) {
    SheetWriter writer(strings, std::move(merges), workbook_text_max(zip.size()));
    parse_sheet(zip, path,
                {[&](std::string_view name, const char** attrs) { writer.start(name, attrs); },
                 [&](std::string_view name) { writer.end(name); }, [&](std::string_view s) { writer.text(s); }});
    return writer;
  };
  Merges merges;
  {
    SheetWriter first = read(Merges());
    if (first.found().empty()) return first.take();
    merges = std::move(first.found());
  }
  // The merged areas come after the cells: with them known, the cells are read once more.
  merges.prepare();
  return read(std::move(merges)).take();
}

}  // namespace lexo
