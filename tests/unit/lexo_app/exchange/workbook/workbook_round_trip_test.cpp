// A workbook we write, read back by our own import: every card comes back as one update with
// every field as it was, also the characters a code page 932 CSV would turn into "?".
#include "lexo_app/exchange/csv_import.h"
#include "lexo_app/exchange/xlsx_export.h"
#include "study_fixture.h"

namespace lexo::testing {
namespace {

class WorkbookRoundTrip : public StudyTest {
 protected:
  void put(std::vector<std::string> cells) {
    auto db = col.connect();
    WordCells c;
    for (size_t k = 0; k < c.size(); ++k) c[k] = cells[k];
    ASSERT_EQ(upsert_word(col, db, cells_to_row(c)), "追加");
  }

  // Every stored field of every card, in registration order.
  json cards() {
    auto db = col.connect();
    auto st = db.prepare(
        "SELECT reg_no, branch_no, level, word, pos, ja, en, ex_en, ex_ja, note, created_at FROM words ORDER BY id");
    json rows = json::array();
    while (st.step()) {
      json row = json::array();
      for (int i = 0; i < 11; ++i) row.push_back(i == 1 ? json(st.integer(i)) : json(st.text(i)));
      rows.push_back(row);
    }
    return rows;
  }
};

TEST_F(WorkbookRoundTrip, EveryCardComesBackAsOneUpdateWithEveryFieldUnchanged) {
  put({"00012", "2", "3", "café", "名詞", "〜から〜まで", "résumé, naïve", "déjà vu 😀", "一行目\n二行目", "1,000"});
  put({"E0002", "1", "", "fiancé", "", "3/4", "", "", "", "_x0041_ and \"quotes\", commas"});
  put({"12345678901234567890", "7", "5", "1.50", "", "0012.0", "TRUE", "=1+1", "", "\t tab inside"});
  const json before = cards();

  json exported = export_xlsx(col, "words");
  ASSERT_EQ(exported["ok"], true) << exported.dump();
  json imported = import_csv(col, exported["path"], true);
  ASSERT_EQ(imported["ok"], true) << imported.dump();
  EXPECT_EQ(imported["add"], 0);
  EXPECT_EQ(imported["update"], 3);
  EXPECT_EQ(imported["skip"], 0);
  EXPECT_EQ(imported["bad"], json::array());
  EXPECT_EQ(cards(), before);
}

}  // namespace
}  // namespace lexo::testing
