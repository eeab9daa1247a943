// The workbook reader and writer for a program, each failure turned into its text.
#include "lexo_app/exchange/workbook/workbook_entry.h"

#include "lexo_app/exchange/workbook/workbook.h"
#include "lexo_app/exchange/workbook/workbook_writer.h"

#include <exception>

namespace lexo {

namespace {

WorkbookText read_of(std::string_view bytes) {
  try {
    return {workbook_text(bytes), {}};
  } catch (const std::exception& e) {
    return {{}, e.what()};
  }
}

std::string write_of(const std::filesystem::path& file, const ExportTable& table) {
  try {
    write_workbook(file, table);
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

const WorkbookEntry ENTRY{WORKBOOK_ENTRY_VERSION, read_of, write_of};

}  // namespace

const WorkbookEntry& workbook_entry() { return ENTRY; }

}  // namespace lexo
