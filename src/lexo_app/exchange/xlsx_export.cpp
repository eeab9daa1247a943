#include "lexo_app/exchange/xlsx_export.h"

#include "core/fill.h"
#include "lexo_app/exchange/export_table.h"
#include "lexo_app/exchange/workbook_writer.h"
#include "lexo_app/settings/config.h"
#include "lexo_app/settings/log.h"

namespace lexo {

namespace {

constexpr const char* WRITTEN = "%d 行を書き出しました: %s";
constexpr const char* LOGGED = "Excel書き出し: %s（%d 行）";
constexpr const char* REFUSED = "Excel書き出しをやめました: %s";

}  // namespace

json export_xlsx(const json& what) {
  std::filesystem::path folder = export_dir();
  ExportTable table = read_export_table(what);
  if (std::string misfit = workbook_misfit(table); !misfit.empty()) {
    log_write(core::fill(REFUSED, {misfit}));
    return json{{"ok", false}, {"message", misfit}};
  }
  std::filesystem::path file = export_file(folder, table, ".xlsx");
  write_workbook(file, table);
  int64_t count = table.data_rows();
  log_write(core::fill(LOGGED, {file.string(), std::to_string(count)}));
  return json{{"ok", true},
              {"path", file.string()},
              {"folder", folder.string()},
              {"count", count},
              {"message", core::fill(WRITTEN, {std::to_string(count), file.string()})}};
}

}  // namespace lexo
