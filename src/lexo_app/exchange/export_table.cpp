/*
 * Turns the catalogue's cards or test records into a table of texts that the export writers share.
 * A table is read in one go through its own connection, header first, and its count columns are
 * then found from that header. A writer takes its path from the table's name and reports the
 * finished file last, for the log and the page.
 */
#include "lexo_app/exchange/export_table.h"

#include "core/clock.h"
#include "core/fill.h"
#include "core/json_value.h"
#include "lexo_app/exchange/word_csv.h"
#include "lexo_app/settings/log.h"
#include "lexo_app/store/cards.h"
#include "lexo_app/store/db.h"
#include "lexo_app/store/records.h"

#include <algorithm>

namespace lexo {

namespace {

// Appended after CSV_COLS, so their order must match the last cells of each row from
// card_export_rows.
const core::csv::Row WORD_EXTRA_HEADERS = {"通算チェック回数", "最終チェック日時"};
const core::csv::Row TEST_HEADERS = {"登録NO",           "枝番",   "テスト種別",  "実施日時", "テスト結果",
                                     "テスト実施総回数", "英単語", "意味(日本語)"};
constexpr const char* WRITTEN = "%d 行を書き出しました: %s";
// Compared with the header texts exactly: a heading renamed only there would silently lose its
// mark as a count.
const std::vector<std::string> COUNT_COLUMNS = {"枝番", "通算チェック回数", "テスト実施総回数"};

ExportTable read_words(core::sql::Db& db) {
  ExportTable t{"単語一覧", {}, {}};
  core::csv::Row header(CSV_COLS.begin(), CSV_COLS.end());
  header.insert(header.end(), WORD_EXTRA_HEADERS.begin(), WORD_EXTRA_HEADERS.end());
  t.rows.push_back(std::move(header));
  for (auto& row : card_export_rows(db)) t.rows.push_back(std::move(row));
  return t;
}

ExportTable read_tests(core::sql::Db& db) {
  ExportTable t{"テスト記録", {TEST_HEADERS}, {}};
  for (auto& row : record_export_rows(db)) t.rows.push_back(std::move(row));
  return t;
}

}  // namespace

ExportTable read_export_table(const Collection& collection, const json& what) {
  bool tests = core::json_text(what) == "tests";
  ExportTable t;
  {
    auto db = collection.connect();
    t = tests ? read_tests(db) : read_words(db);
  }
  // Needs the header row, which both readers put in even when there is no data. For the test
  // records, columns 1 and 5 counted from 0 become true.
  for (const auto& name : t.rows.front()) {
    t.counts.push_back(std::find(COUNT_COLUMNS.begin(), COUNT_COLUMNS.end(), name) != COUNT_COLUMNS.end());
  }
  return t;
}

std::filesystem::path export_file(const std::filesystem::path& folder, const ExportTable& table,
                                  std::string_view extension, std::time_t now) {
  return folder / (table.name + "_" + core::format_local(now, core::STAMP_FMT) + std::string(extension));
}

// The two templates take their values in opposite order: `logged` file then rows, WRITTEN rows
// then file.
json export_written(const std::filesystem::path& file, const ExportTable& table, const char* logged) {
  const std::string count = std::to_string(table.data_rows());
  log_write(core::fill(logged, {file.string(), count}));
  return json{{"ok", true},
              {"path", file.string()},
              {"folder", file.parent_path().string()},
              {"count", table.data_rows()},
              {"message", core::fill(WRITTEN, {count, file.string()})}};
}

}  // namespace lexo
