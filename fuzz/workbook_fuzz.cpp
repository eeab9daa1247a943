// Any bytes as an Excel workbook: the reader refuses with a reason or gives text that the
// CSV reader takes without complaint, within the text cap for the file's size and the columns
// an import reads. Input that does not begin as a
// zip is taken as the XML parts, separated by lines "====", of a workbook packed around them
// (list of sheets, relationships, shared strings, the sheet), so that mutations reach the XML
// and not only the archive's checksums.
#include "core/csv.h"
#include "lexo_app/exchange/word_list_caps.h"
#include "lexo_app/exchange/workbook/workbook.h"
#include "lexo_app/exchange/workbook/workbook_sheet.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char* const PARTS[] = {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml",
                             "xl/worksheets/sheet1.xml"};

std::string pack(std::string_view input) {
  std::vector<std::string_view> parts;
  for (size_t start = 0; parts.size() < std::size(PARTS);) {
    size_t end = input.find("\n====\n", start);
    parts.push_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 6;
  }
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_zip_set_compression_store(a);
  archive_write_set_bytes_in_last_block(a, 1);
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* self, const void* data, size_t n) -> la_ssize_t {
        static_cast<std::string*>(self)->append(static_cast<const char*>(data), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  for (size_t i = 0; i < parts.size(); ++i) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, PARTS[i]);
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(parts[i].size()));
    archive_write_header(a, e);
    archive_write_data(a, parts[i].data(), parts[i].size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string bytes = input.substr(0, 2) == "PK" ? std::string(input) : pack(input);
  std::string text;
  try {
    text = lexo::workbook_text(bytes);
  } catch (const lexo::WorkbookError&) {
    return 0;
  }
  if (text.size() > lexo::workbook_text_max(bytes.size())) std::abort();
  core::csv::Reader reader(text);
  try {
    while (reader.next([](size_t i, const std::string&) {
      if (i >= lexo::WORD_LIST_COLUMNS_MAX) std::abort();
    })) {
    }
  } catch (const core::csv::Error&) {
    std::abort();
  }
  return 0;
}
