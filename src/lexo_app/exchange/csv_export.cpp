#include "lexo_app/exchange/csv_export.h"

#include "core/clock.h"
#include "core/fill.h"
#include "core/json_value.h"
#include "lexo_app/exchange/word_csv.h"
#include "lexo_app/settings/config.h"
#include "lexo_app/settings/log.h"
#include "lexo_app/store/cards.h"
#include "lexo_app/store/db.h"
#include "lexo_app/store/records.h"

namespace lexo {

namespace {

constexpr const char* WORDS_NAME = "単語一覧_%s.csv";
constexpr const char* TESTS_NAME = "テスト記録_%s.csv";
constexpr const char* WRITTEN = "%d 行を書き出しました: %s";
constexpr const char* LOGGED = "CSV書き出し: %s（%d 行）";

const core::csv::Row WORD_EXTRA_HEADERS = {"通算チェック回数", "最終チェック日時"};
const core::csv::Row TEST_HEADERS = {"登録NO", "枝番", "テスト種別", "実施日時", "テスト結果", "テスト実施総回数", "英単語",
                                     "意味(日本語)"};

std::vector<core::csv::Row> read_words(core::sql::Db& db) {
  std::vector<core::csv::Row> rows;
  core::csv::Row header(CSV_COLS.begin(), CSV_COLS.end());
  header.insert(header.end(), WORD_EXTRA_HEADERS.begin(), WORD_EXTRA_HEADERS.end());
  rows.push_back(std::move(header));
  for (auto& row : card_export_rows(db)) rows.push_back(std::move(row));
  return rows;
}

std::vector<core::csv::Row> read_tests(core::sql::Db& db) {
  std::vector<core::csv::Row> rows{TEST_HEADERS};
  for (auto& row : record_export_rows(db)) rows.push_back(std::move(row));
  return rows;
}

}  // namespace

json export_csv(const json& what) {
  bool tests = core::json_text(what) == "tests";
  std::filesystem::path folder = export_dir();
  std::filesystem::path file = folder / core::fill(tests ? TESTS_NAME : WORDS_NAME, {core::now_stamp()});
  std::vector<core::csv::Row> rows;
  {
    auto db = connect();
    rows = tests ? read_tests(db) : read_words(db);
  }
  write_excel_csv(file, rows);
  auto count = static_cast<int64_t>(rows.size() - 1);
  log_write(core::fill(LOGGED, {file.string(), std::to_string(count)}));
  return json{{"ok", true},
              {"path", file.string()},
              {"folder", folder.string()},
              {"count", count},
              {"message", core::fill(WRITTEN, {std::to_string(count), file.string()})}};
}

}  // namespace lexo
