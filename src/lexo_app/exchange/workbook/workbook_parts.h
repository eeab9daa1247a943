// The parts of a workbook that lead to its first sheet: the workbook's list of sheets, its
// relationships, and the shared strings that the sheet's cells refer to by number.
#pragma once

#include "lexo_app/exchange/workbook/workbook_zip.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lexo {

// Where the first sheet and the shared strings ("" when the workbook has none) lie in the zip.
struct WorkbookParts {
  std::string first_sheet;
  std::string shared_strings;
};
// Throws WorkbookError for a workbook without sheets or whose first sheet leads nowhere.
WorkbookParts workbook_parts(const WorkbookZip& zip);

// The text of a string item (<si>, <is>): its runs joined, its phonetic guide (the furigana
// that Japanese Excel keeps beside the text) left out. Fed the item's elements and text.
class RichText {
 public:
  void start(std::string_view name);
  void end(std::string_view name);
  void text(std::string_view s);
  // The text so far, with "_xHHHH_" escapes undone; clears it for the next item.
  std::string take();
  // Bytes of the text so far, escapes not yet undone.
  size_t size() const { return text_.size(); }

 private:
  std::string text_;
  int guide_ = 0;
  bool in_t_ = false;
};

class SharedStrings {
 public:
  SharedStrings() = default;
  // Reads the part; an empty path gives none. Throws WorkbookError for more strings, or
  // more text, than a workbook of the zip's size holds.
  SharedStrings(const WorkbookZip& zip, const std::string& path);
  // Throws WorkbookError for a number that names no string.
  std::string_view at(std::string_view number) const;

 private:
  // All strings end to end and where each ends: little more than the text itself (which
  // stays far below 4 GB).
  std::string text_;
  std::vector<uint32_t> ends_;
};

}  // namespace lexo
