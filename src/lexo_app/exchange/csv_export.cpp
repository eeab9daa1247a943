/*
 * Reads the requested table, writes its rows to a .csv file named with the collection's current
 * time, and lets export_written build the reply from file, table and log text.
 */
#include "lexo_app/exchange/csv_export.h"

#include "lexo_app/exchange/export_table.h"
#include "lexo_app/exchange/word_csv.h"

namespace lexo {

namespace {

constexpr const char* LOGGED = "CSV書き出し: %s（%d 行）";

}  // namespace

json export_csv(const Collection& collection, const json& what) {
  std::filesystem::path folder = collection.export_folder();
  ExportTable table = read_export_table(collection, what);
  std::filesystem::path file = export_file(folder, table, ".csv", collection.now());
  write_excel_csv(file, table.rows);
  return export_written(file, table, LOGGED);
}

}  // namespace lexo
