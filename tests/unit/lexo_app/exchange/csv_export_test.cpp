/*
 * Writes cards and test records out with export_csv, decodes the CP932 file named in the reply and
 * compares its lines exactly. The round-trip tests then feed that file to the imports and compare
 * a snapshot of the words table from before with one from after. One test hands the file to
 * LibreOffice instead, to see how a spreadsheet takes the guarded cells.
 */
#include "lexo_app/exchange/csv_export.h"

#include "core/codec.h"
#include "core/paths.h"
#include "lexo_app/settings/config.h"
#include "lexo_app/exchange/csv_import.h"
#include "lexo_app/exchange/csv_mapped.h"
#include "lexo_app/exchange/formula_cells.h"
#include "lexo_app/exchange/word_csv.h"
#include "lexo_app/study/editing.h"
#include "study_fixture.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace lexo::testing {
namespace {

using CsvExport = StudyTest;

std::string exported_text(const json& r) { return *core::decode_cp932(core::read_file(r["path"].get<std::string>())); }

// Rows come in id order, the order in which the cards were first saved, so a test can pick a card
// out by its place. The id itself is left out.
json card_fields(const Collection& col) {
  auto db = col.connect();
  auto st = db.prepare(
      "SELECT reg_no, branch_no, level, word, pos, ja, en, ex_en, ex_ja, note, checked, check_count, last_check_at, "
      "created_at FROM words ORDER BY id");
  json out = json::array();
  while (st.step()) out.push_back(row_to_dict(st));
  return out;
}

TEST_F(CsvExport, EmptyCatalogueGivesTheHeaderOnly) {
  // An empty kind gives the word list, as the file name and the header below show.
  json r = export_csv(col, "");
  EXPECT_EQ(r["count"], 0);
  std::filesystem::path p = r["path"].get<std::string>();
  EXPECT_EQ(p.parent_path(), export_dir());
  // rfind with position 0 tests for a prefix; the rest of the file name is left open.
  EXPECT_EQ(p.filename().string().rfind("単語一覧_", 0), 0u);
  EXPECT_EQ(r["message"], "0 行を書き出しました: " + p.string());
  EXPECT_EQ(exported_text(r),
            "登録NO,枝番,レベル,英単語,品詞,意味(日本語),意味(英語),例文(英語),例文(日本語),解説,"
            "通算チェック回数,最終チェック日時\r\n");
  EXPECT_NE(dir.log_text().find("CSV書き出し: " + p.string() + "（0 行）"), std::string::npos);
}

TEST_F(CsvExport, WordListImportsBackUnchanged) {
  // The note holds a comma, quotes and a line break, each of which forces the cell into quotes in
  // the file.
  save_word(col, {{"reg_no", "E0002"}, {"word", "quote"}, {"level", "4"}, {"note", "a, \"b\"\nc"}, {"ja", "引用"}});
  save_word(col, {{"reg_no", "E0001"}, {"branch_no", 2}, {"word", "naïve"}, {"ex_en", "Naïve café."}});
  {
    auto db = col.connect();
    // Written straight into the table to give the last two columns real values. The export has no
    // column for checked, so its mark survives the import only because an update leaves it alone.
    db.exec(
        "UPDATE words SET check_count = 2, last_check_at = '2026-03-04 05:06:07', checked = 1 WHERE reg_no = 'E0002'");
  }
  json before = card_fields(col);
  json r = export_csv(col, "words");
  EXPECT_EQ(r["count"], 2);
  std::string text = exported_text(r);
  // "ï" and "é" have no CP932 code and each become one "?". The row ends with a count of 0 and an
  // empty time.
  EXPECT_NE(text.find("\r\nE0001,2,,na?ve,,,,Na?ve caf?.,,,0,\r\n"), std::string::npos);
  EXPECT_NE(text.find("E0002,1,4,quote,,引用,,,,\"a, \"\"b\"\"\nc\",2,2026-03-04 05:06:07\r\n"), std::string::npos);

  json back = import_csv(col, r["path"], true);
  EXPECT_EQ(std::make_tuple(back["add"], back["update"], back["bad"]),
            std::make_tuple(json(0), json(2), json::array()));
  json after = card_fields(col);
  // What CP932 lacks comes back as "?"; everything else is as it was.
  before[1]["word"] = "na?ve";
  // Index 1 is E0001, since it was saved second.
  before[1]["ex_en"] = "Na?ve caf?.";
  EXPECT_EQ(after, before);
}

// Cells a spreadsheet would take for formulas are written as text, and either import takes
// back exactly the "'" the export put before them.
TEST_F(CsvExport, FormulaCellsAreWrittenAsTextAndImportBackUnchanged) {
  // The cases of the guard: a cell starting with "=", "+", "-" or "@" gets one "'". A cell that
  // already has apostrophes before such a character gets one more, so "'=1+1" becomes "''=1+1" and
  // taking one off restores it. "'til then" has no such character after its apostrophe and stays
  // as it is.
  save_word(col, json{{"reg_no", "E0001"},
                      {"word", "=1+1"},
                      {"pos", "+noun"},
                      {"ja", "-ish"},
                      {"en", "@home"},
                      {"ex_en", "'til then"},
                      {"ex_ja", "'=1+1"},
                      {"note", "''@x"}});
  // The formula here also holds commas and quotes: the "'" goes on first, and the guarded cell is
  // then quoted as a whole. "'80s" stays bare.
  save_word(col, json{{"reg_no", "E0002"}, {"word", "'80s"}, {"ja", "=HYPERLINK(\"http://x\",\"y\")"}});
  const json before = card_fields(col);
  const json r = export_csv(col, "words");
  const std::string text = exported_text(r);
  EXPECT_NE(text.find("\r\nE0001,1,,'=1+1,'+noun,'-ish,'@home,'til then,''=1+1,'''@x,0,\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nE0002,1,,'80s,,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",,,,,0,\r\n"), std::string::npos);
  const std::pair<const char*, std::function<json()>> imports[] = {
      {"import_csv", [&] { return import_csv(col, r["path"], true); }},
      {"import_csv_mapped", [&] { return import_csv_mapped(col, r["path"], nullptr, true, nullptr); }},
  };
  // Both imports read the same exported file, the second one over the cards the first has just
  // updated.
  for (const auto& [name, import] : imports) {
    SCOPED_TRACE(name);
    const json back = import();
    EXPECT_EQ(std::make_tuple(back["add"], back["update"], back["bad"]),
              std::make_tuple(json(0), json(2), json::array()));
    EXPECT_EQ(card_fields(col), before);
  }
}

// LibreOffice opens an export with its formula cells as the texts written, not worked out.
TEST_F(CsvExport, SpreadsheetKeepsFormulaCellsAsText) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "soffice (LibreOffice) is not installed";
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"word", "=1+1"}, {"ja", "@SUM(1,2)"}, {"en", "+2*3"}, {"ex_en", "-4+5"}, {"note", "'=1+1"}};
  json card{{"reg_no", "E0001"}};
  for (const auto& [key, text] : fields) card[key] = text;
  save_word(col, card);
  const std::filesystem::path csv = export_csv(col, "words")["path"].get<std::string>();
  const auto out = dir.path() / "converted";
  // Its own profile folder keeps any user's settings and lock out; 60 is code page 932.
  const std::string command = "timeout 300 soffice --headless '-env:UserInstallation=file://" +
                              (dir.path() / "profile").string() +
                              "' --infilter=CSV:44,34,60 --convert-to xlsx --outdir '" + out.string() + "' '" +
                              csv.string() + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_EQ(status, 0) << command;
  // The result is read with the program's own reader. A formula worked out by the spreadsheet
  // would show up as its value, 2 for "=1+1", and not as the guarded text.
  const WordListText book = read_word_list_text(out / (csv.stem().string() + ".xlsx"));
  ASSERT_EQ(book.error, "");
  const auto rows = core::csv::parse(book.text);
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& [key, text] : fields) {
    SCOPED_TRACE(key);
    // CSV_KEYS and CSV_COLS run in parallel, so the place of a key is also the column of its
    // heading, which the next check confirms.
    const auto column = static_cast<size_t>(std::find(CSV_KEYS.begin(), CSV_KEYS.end(), key) - CSV_KEYS.begin());
    EXPECT_EQ(rows[0][column], CSV_COLS[column]);
    EXPECT_EQ(rows[1][column], guard_formula(text));
  }
}

TEST_F(CsvExport, TestRecordsOldestFirstWithTheCardsWordAndMeaning) {
  save_word(col, {{"reg_no", "E0001"}, {"word", "apple"}, {"ja", "りんご"}});
  // Saved out of time order, and the two E0001 records share one time, so the order of equal times
  // is tested too: total 2 comes before total 3.
  record("E0001", 1, "単語", "覚えていた", "2026-01-02 00:00:00", 2);
  // No card has this number. The record is still exported, with word and meaning empty.
  record("GONE", 3, "例文", "忘れてた", "2026-01-01 00:00:00", 1);
  record("E0001", 1, "単語", "思い出した", "2026-01-02 00:00:00", 3);
  json r = export_csv(col, "tests");
  EXPECT_EQ(r["count"], 3);
  EXPECT_EQ(std::filesystem::path(r["path"].get<std::string>()).filename().string().rfind("テスト記録_", 0), 0u);
  EXPECT_EQ(exported_text(r),
            "登録NO,枝番,テスト種別,実施日時,テスト結果,テスト実施総回数,英単語,意味(日本語)\r\n"
            "GONE,3,例文,2026-01-01 00:00:00,忘れてた,1,,\r\n"
            "E0001,1,単語,2026-01-02 00:00:00,覚えていた,2,apple,りんご\r\n"
            "E0001,1,単語,2026-01-02 00:00:00,思い出した,3,apple,りんご\r\n");
}

TEST_F(CsvExport, UnwritableFolderFailsTheCall) {
  // With a plain file in the place of the parent folder, "blocked/sub" cannot be created, whatever
  // rights the tests run with.
  core::write_file(dir.path() / "blocked", "a file, not a folder");
  StudySettings settings = default_settings(dir.path());
  settings.export_dir = dir.path() / "blocked" / "sub";
  const Collection col(dir.path() / "lexo.db", settings);
  EXPECT_ANY_THROW(export_csv(col, "words"));
  EXPECT_ANY_THROW(export_template(col));
}

}  // namespace
}  // namespace lexo::testing
