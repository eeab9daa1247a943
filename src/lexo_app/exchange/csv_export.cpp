#include "lexo_app/exchange/csv_export.h"

#include "core/fill.h"
#include "lexo_app/exchange/export_table.h"
#include "lexo_app/exchange/word_csv.h"
#include "lexo_app/settings/config.h"
#include "lexo_app/settings/log.h"

namespace lexo {

namespace {

constexpr const char* WRITTEN = "%d 行を書き出しました: %s";
constexpr const char* LOGGED = "CSV書き出し: %s（%d 行）";

}  // namespace

json export_csv(const json& what) {
  std::filesystem::path folder = export_dir();
  ExportTable table = read_export_table(what);
  std::filesystem::path file = export_file(folder, table, ".csv");
  write_excel_csv(file, table.rows);
  int64_t count = table.data_rows();
  log_write(core::fill(LOGGED, {file.string(), std::to_string(count)}));
  return json{{"ok", true},
              {"path", file.string()},
              {"folder", folder.string()},
              {"count", count},
              {"message", core::fill(WRITTEN, {std::to_string(count), file.string()})}};
}

}  // namespace lexo
