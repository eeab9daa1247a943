// The Excel export read back by a real peer (openpyxl): every cell exact, texts as texts,
// counts as numbers, the header bold, frozen and filtered; what Excel cannot hold is refused.
#include "lexo_app/exchange/xlsx_export.h"

#include "core/paths.h"
#include "lexo_app/exchange/workbook_misfit.h"
#include "lexo_app/settings/config.h"
#include "study_fixture.h"

#include <cstdlib>

namespace lexo::testing {
namespace {

const std::filesystem::path READER = std::filesystem::path(__FILE__).parent_path() / "workbook" / "peers" /
                                     "read_workbook.py";

class XlsxExport : public StudyTest {
 protected:
  // Inserts a card with every exported field given, in the export's column order.
  void put_card(const std::vector<std::string>& texts, int64_t branch_no, int64_t check_count,
                const std::string& last_check_at = "") {
    auto db = col.connect();
    auto st = db.prepare(
        "INSERT INTO words(reg_no, branch_no, level, word, pos, ja, en, ex_en, ex_ja, note, check_count, "
        "last_check_at, created_at, updated_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'x', 'x')");
    st.bind_all(texts[0], branch_no, texts[1], texts[2], texts[3], texts[4], texts[5], texts[6], texts[7], texts[8],
                check_count, last_check_at)
        .run();
  }

  // What openpyxl reads from the workbook of a successful export.
  json read_back(const json& r) {
    EXPECT_EQ(r["ok"], true) << r.dump();
    std::filesystem::path out = dir.path() / "read.json";
    std::string cmd = "/usr/bin/python3 '" + READER.string() + "' '" + r["path"].get<std::string>() + "' > '" +
                      out.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return json::parse(core::read_file(out));
  }

  std::vector<std::string> export_folder_files() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(export_dir())) names.push_back(e.path().filename());
    return names;
  }
};

json s(const char* text) { return {{"s", text}}; }
json n(int64_t v) { return {{"n", v}}; }

TEST_F(XlsxExport, WordListReadsBackCellForCell) {
  put_card({"00012", "3", "café", "名詞", "〜から〜まで", "1,000", "3/4", "これは長い例文です", "一行目\n二行目"}, 2, 7,
           "2026-03-04 05:06:07");
  put_card({"E0001", "", "_x0041_ =1+1", "", "絵文字😀", "", "", "", std::string(100, 'n') + "\x01"}, 1, 0);
  json r = export_xlsx(col, "words");
  std::filesystem::path p = r["path"].get<std::string>();
  EXPECT_EQ(p.parent_path(), export_dir());
  EXPECT_EQ(p.filename().string().rfind("単語一覧_", 0), 0u);
  EXPECT_EQ(p.extension(), ".xlsx");
  EXPECT_EQ(r["folder"], export_dir().string());
  EXPECT_EQ(r["count"], 2);
  EXPECT_EQ(r["message"], "2 行を書き出しました: " + p.string());
  EXPECT_NE(dir.log_text().find("Excel書き出し: " + p.string() + "（2 行）"), std::string::npos);

  json book = read_back(r);
  EXPECT_EQ(book["sheets"], json::array({"単語一覧"}));
  EXPECT_EQ(book["freeze"], "A2");
  EXPECT_EQ(book["filter"], "A1:L3");
  EXPECT_EQ(book["bold"], json(std::vector<bool>(12, true)));
  json header = json::array();
  for (const char* h : {"登録NO", "枝番", "レベル", "英単語", "品詞", "意味(日本語)", "意味(英語)", "例文(英語)",
                        "例文(日本語)", "解説", "通算チェック回数", "最終チェック日時"}) {
    header.push_back(s(h));
  }
  EXPECT_EQ(book["rows"], json::array({
                              header,
                              {s("00012"), n(2), s("3"), s("café"), s("名詞"), s("〜から〜まで"), s("1,000"), s("3/4"),
                               s("これは長い例文です"), s("一行目\n二行目"), n(7), s("2026-03-04 05:06:07")},
                              {s("E0001"), n(1), nullptr, s("_x0041_ =1+1"), nullptr, s("絵文字😀"), nullptr, nullptr,
                               nullptr, s((std::string(100, 'n') + "\x01").c_str()), n(0), nullptr},
                          }));
  // Nine wide characters take eighteen columns; the long note stops at the cap.
  EXPECT_EQ(int(book["widths"]["I"].get<double>()), 19);
  EXPECT_EQ(int(book["widths"]["J"].get<double>()), 60);
}

TEST_F(XlsxExport, TestRecordsKeepTheirOrderAndCounts) {
  put_card({"E0001", "", "apple", "", "りんご", "", "", "", ""}, 1, 0);
  record("E0001", 1, "単語", "覚えていた", "2026-01-02 00:00:00", 2);
  record("GONE", 3, "例文", "忘れてた", "2026-01-01 00:00:00", 1);
  json r = export_xlsx(col, "tests");
  EXPECT_EQ(std::filesystem::path(r["path"].get<std::string>()).filename().string().rfind("テスト記録_", 0), 0u);
  EXPECT_EQ(r["count"], 2);
  json book = read_back(r);
  EXPECT_EQ(book["sheets"], json::array({"テスト記録"}));
  EXPECT_EQ(book["freeze"], "A2");
  EXPECT_EQ(book["filter"], "A1:H3");
  EXPECT_EQ(book["rows"][1],
            json::array({s("GONE"), n(3), s("例文"), s("2026-01-01 00:00:00"), s("忘れてた"), n(1), nullptr, nullptr}));
  EXPECT_EQ(book["rows"][2], json::array({s("E0001"), n(1), s("単語"), s("2026-01-02 00:00:00"), s("覚えていた"), n(2),
                                          s("apple"), s("りんご")}));
}

// Excel holds 32,767 characters in a cell, counted in UTF-16 units (an emoji is two). A
// longer note is refused whole rather than cut, and no file is written.
TEST_F(XlsxExport, CellTextUpToExcelsLimitOnly) {
  struct Case {
    std::string note;
    bool fits;
  };
  std::string emoji = "😀";
  std::string emojis;
  for (int i = 0; i < 16384; ++i) emojis += emoji;
  const Case cases[] = {{std::string(32767, 'a'), true}, {std::string(32768, 'a'), false}, {emojis, false}};
  for (const auto& c : cases) {
    {
      auto db = col.connect();
      db.exec("DELETE FROM words");
    }
    std::filesystem::remove_all(export_dir());
    put_card({"E0009", "", "w", "", "", "", "", "", c.note}, 1, 0);
    json r = export_xlsx(col, "words");
    if (c.fits) {
      EXPECT_EQ(read_back(r)["rows"][1][9], s(c.note.c_str()));
      continue;
    }
    EXPECT_EQ(r, json({{"ok", false},
                       {"message",
                        "Excel の 1 つのセルに入るのは 32,767 文字までなので書き出せません: 2 行目（登録NO "
                        "E0009）の「解説」が 32768 文字あります。CSV なら書き出せます"}}));
    EXPECT_TRUE(export_folder_files().empty());
  }
}

// A sheet ends at row 1,048,576: a history longer than that (header included) is refused.
TEST(WorkbookMisfit, RowsUpToExcelsLastRowOnly) {
  ExportTable table{"テスト記録", std::vector<core::csv::Row>(SHEET_ROWS_MAX, core::csv::Row{"E1"}), {false}};
  EXPECT_EQ(workbook_misfit(table), "");
  table.rows.push_back({"E1"});
  EXPECT_EQ(
      workbook_misfit(table),
      "Excel の 1 つのシートに入るのは 1,048,575 行までなので書き出せません（1048576 行あります）。CSV なら書き出せます");
}

// A workbook that cannot be put in place leaves neither it nor its temporary file behind.
TEST_F(XlsxExport, FailureLeavesNoPartialWorkbook) {
  setenv("MIRULEN_NOW", "2026-05-06 07:08:09", 1);
  std::filesystem::create_directories(export_dir() / "単語一覧_20260506_070809.xlsx" / "in the way");
  card("E0001");
  try {
    export_xlsx(col, "words");
    ADD_FAILURE() << "the export did not fail";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind(
                  "Excel ファイルを書けません: " + (export_dir() / "単語一覧_20260506_070809.xlsx").string(), 0),
              0u)
        << e.what();
  }
  unsetenv("MIRULEN_NOW");
  EXPECT_EQ(export_folder_files(), std::vector<std::string>{"単語一覧_20260506_070809.xlsx"});
}

}  // namespace
}  // namespace lexo::testing
