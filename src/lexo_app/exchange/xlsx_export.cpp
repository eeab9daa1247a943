// The Excel export: the table checked against a sheet's limits, then written by the workbook
// writer.
#include "lexo_app/exchange/xlsx_export.h"

#include "core/fill.h"
#include "lexo_app/exchange/export_table.h"
#include "lexo_app/exchange/workbook/use/workbook_component.h"
#include "lexo_app/exchange/workbook_misfit.h"
#include "lexo_app/settings/log.h"

#include <stdexcept>

namespace lexo {

namespace {

constexpr const char* LOGGED = "Excel書き出し: %s（%d 行）";
constexpr const char* REFUSED = "Excel書き出しをやめました: %s";

json refused(const std::string& why) {
  log_write(core::fill(REFUSED, {why}));
  return json{{"ok", false}, {"message", why}};
}

}  // namespace

json export_xlsx(const Collection& collection, const json& what) {
  const WorkbookEntry* workbook = nullptr;
  try {
    workbook = &workbook_component();
  } catch (const std::runtime_error& e) {  // the writer could not be loaded
    return refused(e.what());
  }
  std::filesystem::path folder = collection.export_folder();
  ExportTable table = read_export_table(collection, what);
  if (std::string misfit = workbook_misfit(table); !misfit.empty()) return refused(misfit);
  std::filesystem::path file = export_file(folder, table, ".xlsx", collection.now());
  if (std::string failed = workbook->write(file, table); !failed.empty()) throw std::runtime_error(failed);
  return export_written(file, table, LOGGED);
}

}  // namespace lexo
