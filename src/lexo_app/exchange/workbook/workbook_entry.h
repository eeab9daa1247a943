// The workbook reader and writer as one table of plain functions that never throw, so that a
// program can link them or load them as a module (workbook_module.cpp) on first use; the
// exchange room reaches them through workbook_component.h.
#pragma once

#include "lexo_app/exchange/export_table.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace lexo {

// True when the bytes begin as a zip archive does (an entry, or the end of an empty one):
// only such a file needs the reader.
inline bool looks_like_zip(std::string_view bytes) {
  return bytes.substr(0, 4) == std::string_view("PK\x03\x04", 4) ||
         bytes.substr(0, 4) == std::string_view("PK\x05\x06", 4);
}

// A workbook's text, or why it cannot be read (in words for the user; the text empty then).
struct WorkbookText {
  std::string text;
  std::string error;
};

// Bumped whenever the table's shape changes, so that a module from another build is refused
// instead of called. Stays the first member.
inline constexpr int WORKBOOK_ENTRY_VERSION = 1;

struct WorkbookEntry {
  int version;
  // workbook_text() (workbook.h).
  WorkbookText (*read)(std::string_view bytes);
  // write_workbook() (workbook_writer.h): empty when written, else the failure's text.
  std::string (*write)(const std::filesystem::path& file, const ExportTable& table);
};

const WorkbookEntry& workbook_entry();

inline constexpr const char* WORKBOOK_MODULE = "mirulen_workbook.so";
// The module's one exported function, which returns &workbook_entry().
inline constexpr const char* WORKBOOK_ENTRY_SYMBOL = "mirulen_workbook_entry";

}  // namespace lexo
