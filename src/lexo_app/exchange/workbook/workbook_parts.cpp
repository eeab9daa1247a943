#include "lexo_app/exchange/workbook/workbook_parts.h"

#include "core/fill.h"
#include "core/text.h"
#include "lexo_app/exchange/workbook/workbook_xml.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace lexo {

namespace {

constexpr const char* WORKBOOK = "xl/workbook.xml";
constexpr const char* RELS = "xl/_rels/workbook.xml.rels";
constexpr const char* NO_SHEET = "Excel ブックにシートがありません";
constexpr const char* NO_TARGET = "Excel ブックの最初のシート（%s）が見つかりません";
constexpr const char* BAD_STRING = "Excel ブックの共有文字列に %s 番がありません";
constexpr const char* TOO_MANY_STRINGS = "Excel ブックの共有文字列がファイルの大きさに比べて多すぎます";
constexpr const char* TOO_LONG_STRINGS = "Excel ブックの共有文字列がファイルの大きさに比べて長すぎます（%s MB まで）";
// The list of sheets and the relationships name a few parts each; a megabyte is room for
// thousands of sheets.
constexpr size_t LIST_PART_MAX = size_t{1} << 20;
// Shared strings stay in memory while the sheet is read, at about the size of their XML.
// 128 MB is some fifty times the strings of a 50,000-card list.
constexpr size_t STRINGS_PART_MAX = size_t{128} << 20;
// What the strings may hold grows with the file, as real strings take room in it: a string
// packs to some bytes at the least, so past the first 100,000 (four for each of a 25,000-card
// list's fields) one string for each 4 bytes of the file; text packs to a quarter of its size
// at most, so past the first 16 MB four bytes of text for each byte of the file. Empty strings
// by the million, or one text repeated, pack to almost nothing.
constexpr size_t STRINGS_FREE = 100000;
constexpr size_t FILE_BYTES_PER_STRING = 4;
constexpr size_t STRINGS_TEXT_FREE = size_t{16} << 20;
constexpr size_t STRINGS_TEXT_PER_FILE_BYTE = 4;

void parse_part(const WorkbookZip& zip, const std::string& name, size_t cap, WorkbookXml::Handlers handlers) {
  WorkbookXml xml(name, std::move(handlers));
  zip.read(name, cap, [&](std::string_view piece) { xml.feed(piece); });
  xml.finish();
}

// A relationship's target is relative to the folder of the workbook part ("xl/"), or absolute
// from the package root when it starts with "/"; ".." steps out of a folder.
std::string resolve(const std::string& target) {
  std::vector<std::string> parts;
  std::string path = target.rfind('/', 0) == 0 ? target.substr(1) : std::string("xl/") + target;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string seg = path.substr(start, end - start);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    start = end + 1;
  }
  return core::join(parts, "/");
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

WorkbookParts workbook_parts(const WorkbookZip& zip) {
  std::string first_id;
  bool any_sheet = false;
  parse_part(zip, WORKBOOK, LIST_PART_MAX,
             {[&](std::string_view name, const char** attrs) {
                if (name != "sheet" || any_sheet) return;
                any_sheet = true;
                if (const char* id = xml_attr(attrs, "id")) first_id = id;
              },
              nullptr, nullptr});
  if (!any_sheet) throw WorkbookError(NO_SHEET);

  std::map<std::string, std::string> targets;
  WorkbookParts parts;
  if (zip.has(RELS)) {
    parse_part(zip, RELS, LIST_PART_MAX,
               {[&](std::string_view name, const char** attrs) {
                  if (name != "Relationship") return;
                  const char* id = xml_attr(attrs, "Id");
                  const char* type = xml_attr(attrs, "Type");
                  const char* target = xml_attr(attrs, "Target");
                  const char* mode = xml_attr(attrs, "TargetMode");
                  if (!id || !type || !target || (mode && std::string_view(mode) == "External")) return;
                  targets[id] = resolve(target);
                  if (ends_with(type, "/sharedStrings") && parts.shared_strings.empty())
                    parts.shared_strings = resolve(target);
                },
                nullptr, nullptr});
  }
  auto it = targets.find(first_id);
  if (it == targets.end() || !zip.has(it->second)) throw WorkbookError(core::fill(NO_TARGET, {first_id}));
  parts.first_sheet = it->second;
  if (!parts.shared_strings.empty() && !zip.has(parts.shared_strings)) parts.shared_strings.clear();
  return parts;
}

void RichText::start(std::string_view name) {
  if (name == "rPh")
    ++guide_;
  else if (name == "t")
    in_t_ = guide_ == 0;
}

void RichText::end(std::string_view name) {
  if (name == "rPh" && guide_ > 0)
    --guide_;
  else if (name == "t")
    in_t_ = false;
}

void RichText::text(std::string_view s) {
  if (in_t_) text_ += s;
}

std::string RichText::take() {
  std::string out = unescape_xstring(text_);
  text_.clear();
  guide_ = 0;
  in_t_ = false;
  return out;
}

SharedStrings::SharedStrings(const WorkbookZip& zip, const std::string& path) {
  if (path.empty()) return;
  const size_t count_max = STRINGS_FREE + zip.size() / FILE_BYTES_PER_STRING;
  const size_t text_max = std::min(STRINGS_PART_MAX, STRINGS_TEXT_FREE + STRINGS_TEXT_PER_FILE_BYTE * zip.size());
  RichText item;
  parse_part(zip, path, STRINGS_PART_MAX,
             {[&](std::string_view name, const char**) { item.start(name); },
              [&](std::string_view name) {
                if (name != "si") {
                  item.end(name);
                  return;
                }
                if (ends_.size() == count_max) throw WorkbookError(TOO_MANY_STRINGS);
                text_ += item.take();
                ends_.push_back(static_cast<uint32_t>(text_.size()));
              },
              [&](std::string_view s) {
                item.text(s);
                if (text_.size() + item.size() > text_max)
                  throw WorkbookError(core::fill(TOO_LONG_STRINGS, {std::to_string(text_max >> 20)}));
              }});
}

std::string_view SharedStrings::at(std::string_view number) const {
  const std::string n = core::trim(number);
  size_t i = 0;
  auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), i);
  if (ec != std::errc() || end != n.data() + n.size() || i >= ends_.size())
    throw WorkbookError(core::fill(BAD_STRING, {std::string(number)}));
  const size_t begin = i == 0 ? 0 : ends_[i - 1];
  return std::string_view(text_).substr(begin, ends_[i] - begin);
}

}  // namespace lexo
