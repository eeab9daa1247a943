// Workbooks written by other programs import exactly as the CSV of the same cards does.
#include "core/paths.h"
#include "lexo_app/exchange/csv_import.h"
#include "lexo_app/exchange/csv_mapped.h"
#include "study_fixture.h"

#include <cstdlib>

namespace lexo::testing {
namespace {

// Columns in their own order with one of another program; quotes, a comma and a line break
// in cells; numbers, a boolean, padding, a blank row, a row without number and a
// repeated card key.
const std::string CARDS =
    "英単語,登録NO,枝番,レベル,品詞,意味(日本語),意味(英語),例文(英語),例文(日本語),解説,出典\n"
    "apple,E0001,1,3,名詞,りんご,a fruit,\"I ate an apple, then a pear.\",りんごを食べた。,\"古英語 \"\"aeppel\"\" から\",p.12\n"
    "borrow,E0002,2,12,動詞,借りる,,\"line one\nline two\",,,\n"
    "ｆｕｌｌ　ｗｉｄｔｈ,E0003,,21,,\u3000全角\u3000,,,,TRUE,\n"
    ",,,,,,,,,,\n"
    "no number,,1,,,,,,,,\n"
    "  padded  ,E0004,-3,0,,12.5,,,,1000000,\n"
    "apple again,E0001,1,5,,,,,,,\n";

class WorkbookPeers : public StudyTest {
 protected:
  std::filesystem::path csv() {
    auto p = dir.path() / "cards.csv";
    core::write_file(p, CARDS);
    return p;
  }
  void run(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }
  json cards() {
    auto db = col.connect();
    auto st = db.prepare(
        "SELECT reg_no, branch_no, level, word, pos, ja, en, ex_en, ex_ja, note FROM words ORDER BY reg_no, branch_no");
    json out = json::array();
    while (st.step()) out.push_back(row_to_dict(st));
    return out;
  }
  // What every import path makes of the file, less what names the file.
  json outcome(const std::filesystem::path& file) {
    auto clear = [&] { col.connect().exec("DELETE FROM words"); };
    auto drop = [](json r) {
      r.erase("path");
      r.erase("encoding");
      r.erase("label");
      return r;
    };
    json out;
    clear();
    out["preview"] = drop(preview_csv(col, file.string(), nullptr, nullptr, nullptr));
    out["import"] = drop(import_csv(col, file.string(), true));
    out["cards"] = cards();
    clear();
    out["mapped"] = drop(import_csv_mapped(col, file.string(), nullptr, true, nullptr));
    out["mapped_cards"] = cards();
    return out;
  }
};

TEST_F(WorkbookPeers, OpenpyxlWorkbookImportsLikeItsCsv) {
  const auto book = dir.path() / "cards.xlsx";
  const auto script = std::filesystem::path(MIRULEN_FIXTURES).parent_path() /
                      "unit/lexo_app/exchange/workbook/peers/openpyxl_book.py";
  run("/usr/bin/python3 '" + script.string() + "' '" + csv().string() + "' '" + book.string() + "'");
  const json want = outcome(csv());
  EXPECT_EQ(want["import"]["add"], 4);
  EXPECT_EQ(want["import"]["bad"], json::array({"5行目: 登録NO が空です"}));
  EXPECT_EQ(want["cards"][0]["word"], "apple again");
  EXPECT_EQ(outcome(book), want);
  EXPECT_EQ(preview_csv(col, book.string(), nullptr, nullptr, nullptr)["encoding"], "Excel ブック");
}

TEST_F(WorkbookPeers, LibreOfficeWorkbookImportsLikeItsCsv) {
  const auto out = dir.path() / "converted";
  // Its own profile folder, so that no user's LibreOffice settings or lock get in the way.
  run("soffice --headless '-env:UserInstallation=file://" + (dir.path() / "profile").string() +
      "' --infilter=CSV:44,34,76,1 --convert-to xlsx --outdir '" + out.string() + "' '" + csv().string() +
      "' >/dev/null 2>&1");
  EXPECT_EQ(outcome(out / "cards.xlsx"), outcome(csv()));
}

}  // namespace
}  // namespace lexo::testing
