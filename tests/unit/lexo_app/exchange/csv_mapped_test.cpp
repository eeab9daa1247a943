// Word lists of any shape: the proposed matching, the preview's counts against the import's,
// new registration numbers for rows without one, and the files that must change nothing.
#include "lexo_app/exchange/csv_mapped.h"

#include "core/codec.h"
#include "core/paths.h"
#include "lexo_app/exchange/any_csv.h"
#include "lexo_app/exchange/csv_import.h"
#include "lexo_app/exchange/xlsx_export.h"
#include "study_fixture.h"

namespace lexo::testing {
namespace {

// Writes word lists to disk, runs preview_csv and import_csv_mapped over them, and compares the
// answers with each other and with the words table. A test usually passes one path to both calls
// with the same matching and overwrite flag. Where both run on the same table, the preview comes
// first, since the import changes the rows its counts depend on. A null matching leaves the choice
// to the proposal; a JSON array gives one field per column, with null for a column left out. The
// table lives as long as the test, so tests that loop over cases with their own stored cards empty
// it themselves.
std::string repeated(const std::string& cell, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += cell;
  return out;
}

class CsvMapped : public StudyTest {
 protected:
  // A second call with the default name replaces the file of the first, so a test that needs
  // several files at once must give each its own name.
  std::string file(const std::string& bytes, const std::string& name = "in.csv") {
    auto p = dir.path() / name;
    core::write_file(p, bytes);
    return p.string();
  }
  json cards() {
    auto db = col.connect();
    // The order is by registration number, not by insertion, so tests that index into the result
    // count on it: A0005, B0003, B0010, B0012, B0013.
    auto st = db.prepare("SELECT reg_no, branch_no, word, ja, ex_en FROM words ORDER BY reg_no, branch_no");
    json out = json::array();
    while (st.step()) {
      out.push_back(row_to_dict(st));
      // Dropped so that a test can compare a whole row with just the five selected columns;
      // erasing a key that isn't there does nothing.
      out.back().erase("last_check");
    }
    return out;
  }
  // Reduces both answers to the four entries they share. The bad rows stay a full list, so
  // comparing two results also compares the row numbers and wording of every refusal.
  static json counts(const json& r) {
    return json{{"add", r["add"]}, {"update", r["update"]}, {"skip", r["skip"]}, {"bad", r["bad"]}};
  }
};

TEST(HeaderNames, VariantsProposeTheirFields) {
  // The pairs mark the limits of the matching. Surrounding spaces, ASCII case and a leading byte
  // order mark don't matter, but full-width letters and brackets are not folded to their narrow
  // forms, and the whole name must match: "word" is found, "words" is not.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"登録NO", "reg_no"},
      {"枝番", "branch_no"},
      {"レベル", "level"},
      {"Level", "level"},
      {"英単語", "word"},
      {"単語", "word"},
      {" Word ", "word"},
      {"ENGLISH", "word"},
      {"\xEF\xBB\xBFword", "word"},
      {"品詞", "pos"},
      {"Part of Speech", "pos"},
      {"意味(日本語)", "ja"},
      {"意味", "ja"},
      {"和訳", "ja"},
      {"日本語", "ja"},
      {"meaning", "ja"},
      {"Japanese", "ja"},
      {"意味(英語)", "en"},
      {"例文(英語)", "ex_en"},
      {"例文", "ex_en"},
      {"Example", "ex_en"},
      {"例文(日本語)", "ex_ja"},
      {"例文訳", "ex_ja"},
      {"例文の訳", "ex_ja"},
      {"解説", "note"},
      {"メモ", "note"},
      {"Note", "note"},
      {"登録ＮＯ", std::nullopt},
      {"意味（日本語）", std::nullopt},
      {"words", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [header, expected] : cases) {
    SCOPED_TRACE(header);
    auto field = field_of_header(header);
    // field_of_header gives an index into CSV_KEYS. Comparing the key instead makes a failure show
    // a field name, and the index is read only when there is one.
    EXPECT_EQ(field ? std::optional<std::string>(CSV_KEYS[*field]) : std::nullopt, expected);
  }
}

TEST_F(CsvMapped, PreviewDescribesTheFileAndProposesTheMatching) {
  std::string text = "英単語,メモ,よく分からない列,Meaning\n";
  for (int i = 1; i <= 12; ++i) text += "w" + std::to_string(i) + ",,x,意味" + std::to_string(i) + "\n";
  // The last argument says whether the first row is a header: nullptr leaves that to detection,
  // true or false settles it.
  json r = preview_csv(col, file(text), nullptr, true, nullptr);
  EXPECT_EQ(r["encoding"], "UTF-8");
  EXPECT_EQ(r["separator"], ",");
  EXPECT_EQ(r["header"], true);
  EXPECT_EQ(r["columns"], json({"英単語", "メモ", "よく分からない列", "Meaning"}));
  EXPECT_EQ(r["mapping"], json({"word", "note", nullptr, "ja"}));
  // The preview shows the first ten rows as a sample, while row_count and the counts below cover
  // all twelve.
  EXPECT_EQ(r["rows"].size(), 10);
  EXPECT_EQ(r["rows"][0], json({"w1", "", "x", "意味1"}));
  EXPECT_EQ(r["row_count"], 12);
  EXPECT_EQ(counts(r), json({{"add", 12}, {"update", 0}, {"skip", 0}, {"bad", json::array()}}));

  // No header: columns are numbered, the ASCII column is the word, the other the meaning.
  r = preview_csv(col, file(core::encode_cp932("りんご\tapple\tx\nなし\tpear\n")), nullptr, true, nullptr);
  EXPECT_EQ(r["encoding"], "Shift_JIS");
  EXPECT_EQ(r["separator"], "\t");
  EXPECT_EQ(r["header"], false);
  EXPECT_EQ(r["columns"], json({"列1", "列2", "列3"}));
  EXPECT_EQ(r["mapping"], json({"ja", "word", nullptr}));
  // The second line has two cells where the first has three, so it is filled up with an empty one.
  EXPECT_EQ(r["rows"][1], json({"なし", "pear", ""}));
  EXPECT_EQ(r["row_count"], 2);

  // The user says the first row is a header after all.
  r = preview_csv(col, file("apple,りんご\npear,なし\n"), json({"word", "ja"}), true, true);
  EXPECT_EQ(r["columns"], json({"apple", "りんご"}));
  EXPECT_EQ(r["row_count"], 1);
}

TEST_F(CsvMapped, PreviewNamesTheFileAsTheLearnersTextsDo) {
  card("E0001", 1, "apple");
  const std::string workbook = export_xlsx(col, "words")["path"];
  // The files are written while this list is built and read only later in the loop, hence a name
  // for each. The workbook comes from the exporter and has the card above as its content.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {file("word,meaning\napple,りんご\n", "comma.csv"), "UTF-8 ・ カンマ区切り"},
      {file("\xEF\xBB\xBFword\tmeaning\napple\tりんご\n", "tabs.tsv"), "UTF-8 (BOM) ・ タブ区切り"},
      {file(core::encode_cp932("英単語,意味\napple,りんご\n"), "sjis.csv"), "Shift_JIS ・ カンマ区切り"},
      // A workbook has no separator of its own to name.
      {workbook, "Excel ブック"},
  };
  for (const auto& [path, label] : cases) {
    SCOPED_TRACE(label);
    json r = preview_csv(col, path, nullptr, true, nullptr);
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(r["label"], label);
  }
}

TEST_F(CsvMapped, RowsWithoutNumbersContinueTheNumberingInFileOrder) {
  card("A0005");
  card("B0003");
  // The file's own B0010 and B0011 count too (B0011 even though its row is bad), so no new
  // number meets a numbered row.
  json r = import_csv_mapped(col, file("登録NO,英単語\n,apple\nB0010,pear\n\n,plum\nB0011,\n"), nullptr, true, nullptr);
  EXPECT_EQ(r["message"], "取り込みました（追加 3 ／ 更新 0 ／ 素通り 0）");
  // Blank lines aren't counted: header 1, apple 2, pear 3, plum 4, so the B0011 row is the fifth
  // although it is on the sixth line.
  EXPECT_EQ(r["bad"], json({"5行目: 英単語 が空です"}));
  json c = cards();
  ASSERT_EQ(c.size(), 5);
  EXPECT_EQ(std::make_pair(c[2]["reg_no"], c[2]["word"]), std::make_pair(json("B0010"), json("pear")));
  EXPECT_EQ(std::make_pair(c[3]["reg_no"], c[3]["word"]), std::make_pair(json("B0012"), json("apple")));
  EXPECT_EQ(std::make_pair(c[4]["reg_no"], c[4]["word"]), std::make_pair(json("B0013"), json("plum")));

  // Without any numbers in an empty catalogue: E0001 onward; a row without its word is bad
  // and takes no number; row numbers start at 1 when there is no header.
  {
    // The braces end this connection before the import runs.
    auto db = col.connect();
    db.exec("DELETE FROM words");
  }
  r = import_csv_mapped(col, file("apple,りんご\n,何か\npear,なし\n"), nullptr, true, nullptr);
  EXPECT_EQ(r["bad"], json({"2行目: 英単語 が空です"}));
  c = cards();
  ASSERT_EQ(c.size(), 2);
  EXPECT_EQ(c[0], json({{"reg_no", "E0001"}, {"branch_no", 1}, {"word", "apple"}, {"ja", "りんご"}, {"ex_en", ""}}));
  EXPECT_EQ(c[1]["reg_no"], "E0002");
  EXPECT_EQ(c[1]["word"], "pear");
}

// A registration number over the cap, in the file or stored before, plays no part in the
// numbering, and no generated number goes over the cap: the row that would need one is bad.
TEST_F(CsvMapped, GeneratedNumbersStayWithinTheCap) {
  // A million digits fit no integer type, so this also shows that the numbering copes with digits
  // it could not convert.
  const std::string huge = "E" + std::string(1'000'000, '9');
  const std::string too_long = "2行目: 登録NO が 32 文字を超えています";
  struct Case {
    std::string name, stored, bytes;
    // A null apple means that the word must not have been imported at all.
    json bad, apple;
  };
  // The last stored number is 31 letters and a 9, exactly 32 characters. Its successor needs at
  // least two digits after the letters, which makes 33 or more, so apple's row is refused.
  const std::vector<Case> cases = {
      {"a huge number in the file", "", "reg_no,word\n" + huge + ",big\n,apple\n", {too_long}, "E0001"},
      {"a huge number stored", huge, "word\napple\n", json::array(), "E0001"},
      {"no room after the prefix", std::string(31, 'A') + "9", "word\napple\n", {too_long}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto db = col.connect();
      db.exec("DELETE FROM words");
    }
    if (!c.stored.empty()) card(c.stored);
    const std::string path = file(c.bytes);
    json preview = preview_csv(col, path, nullptr, true, nullptr);
    json imported = import_csv_mapped(col, path, nullptr, true, nullptr);
    // Both calls saw the same table, because the preview ran first and stored nothing.
    EXPECT_EQ(counts(preview), counts(imported));
    EXPECT_EQ(imported["bad"], c.bad);
    json apple = json::array();
    for (const auto& card : cards())
      if (card["word"] == "apple") apple.push_back(card["reg_no"]);
    EXPECT_EQ(apple, c.apple.is_null() ? json::array() : json::array({c.apple}));
  }
}

TEST_F(CsvMapped, PreviewCountsAreTheImportsAndWriteNothing) {
  struct Case {
    std::string name, bytes;
    json mapping;
    bool overwrite;
    bool own;  // our format as it stands: the preview counts as import_csv does
  };
  // E1 and E2 are stored before each case, so rows naming them meet existing cards while E9 does
  // not. own is true where the header has 登録NO and no matching is passed; a matching given by
  // hand, or a header without 登録NO, makes it false. The twenty-digit branch numbers lie outside
  // the 64-bit range.
  const std::vector<Case> cases = {
      {"our format", "登録NO,枝番,英単語\nE1,,a\nE1,1,again\nE2,0,b\nE9,2,c\nE3,,\n,,d\n", nullptr, true, true},
      {"our format kept", "登録NO,枝番,英単語\nE1,,a\nE1,1,again\nE2,0,b\nE9,2,c\n", nullptr, false, true},
      {"our format remapped", "登録NO,英単語,品詞\n,a,n\nE1,b,v\n,,x\n", json({"reg_no", "word", "ex_en"}), true,
       false},
      {"no numbers", "word,meaning\napple,りんご\napple,りんご\n,空\n", nullptr, true, false},
      {"branch too big", "登録NO,枝番,英単語\nE5,99999999999999999999,a\nE6,1,b\n", nullptr, true, true},
      {"branch too big remapped", "英単語,枝番\na,-99999999999999999999\nb,\n", nullptr, true, false},
      {"number too long", "登録NO,英単語\n" + std::string(33, 'E') + ",a\nE1,b\n", nullptr, true, true},
      {"cp932 tabs remapped", core::encode_cp932("意味\t英単語\t例文\nりんご\tapple\tE1\nなし\tpear\tE2\n"),
       json({"ja", "word", "reg_no"}), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto db = col.connect();
      db.exec("DELETE FROM words");
    }
    card("E1");
    card("E2");
    const std::string path = file(c.bytes);
    json preview = preview_csv(col, path, c.mapping, c.overwrite, nullptr);
    EXPECT_EQ(preview["problem"], "");
    EXPECT_EQ(preview["own_format"], c.own);
    // Still the two cards put in above, so the preview has added none.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM words"), 2);
    // The preview's counts follow own_format, so they must be held against the importer that
    // belongs to that format.
    json imported = c.own ? import_csv(col, path, c.overwrite)
                          : import_csv_mapped(col, path, c.mapping, c.overwrite, nullptr);
    EXPECT_EQ(imported["ok"], true);
    EXPECT_EQ(counts(preview), counts(imported));
    EXPECT_EQ(preview["bad_count"], imported["bad"].size());
  }
  // The remapped case: the third column held the numbers, the second the word.
  EXPECT_EQ(cards()[0], json({{"reg_no", "E1"}, {"branch_no", 1}, {"word", "apple"}, {"ja", "りんご"}, {"ex_en", ""}}));
}

TEST_F(CsvMapped, BadFilesAndMatchingsChangeNothing) {
  const std::string one_word = "word\napple\n";
  // The binary case passes its length, 16, because a string built from the bare literal would end
  // at the first zero byte, after 8. In the last case the header counts towards the limit: 200000
  // words and the header make 200001 rows.
  const std::vector<std::tuple<std::string, std::string, json, std::string>> cases = {
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), nullptr,
       "読めません: 文字コードが分かりませんでした"},
      {"unclosed quote", "word,meaning\n\"apple,りんご\n", nullptr, "読めません: 引用符が閉じていません（2 行目から）"},
      {"no word column", "meaning,note\nりんご,x\n", nullptr, "英単語 の列を選んでください"},
      {"word column left out", one_word, json::array({nullptr}), "英単語 の列を選んでください"},
      {"a field twice", "a,b\nx,y\n", json({"word", "word"}), "英単語 が二つの列に選ばれています"},
      {"unknown field", one_word, json({"words"}), "列の項目が分かりません: \"words\""},
      {"too many rows", "word\n" + repeated("a\n", 200000), nullptr, "読めません: 行が多すぎます（200000 行まで）"},
  };
  for (const auto& [name, bytes, mapping, message] : cases) {
    SCOPED_TRACE(name);
    const std::string path = file(bytes);
    // The whole answer is compared, so a refusal carries no counts or other entries besides ok and
    // the message.
    EXPECT_EQ(import_csv_mapped(col, path, mapping, true, nullptr), json({{"ok", false}, {"message", message}}));
    json preview = preview_csv(col, path, mapping, true, nullptr);
    // The preview has two places for a refusal: message when ok is false, otherwise problem.
    // Either way the text must be the import's.
    EXPECT_EQ(preview["ok"] == false ? preview["message"] : preview["problem"], message);
  }
  // Nothing follows the colon, so the two spaces were trimmed from the path before it was
  // reported.
  EXPECT_EQ(import_csv_mapped(col, "  ", nullptr, true, nullptr)["message"], "ファイルが見つかりません: ");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM words"), 0);
}

TEST_F(CsvMapped, AwkwardButReadableFiles) {
  // Header only: nothing to do. One column: words alone. Ragged rows: short rows read as
  // empty cells, the widest row sets the columns and a trailing empty cell adds none.
  json r = import_csv_mapped(col, file("英単語,意味\n"), nullptr, true, nullptr);
  EXPECT_EQ(r["message"], "取り込みました（追加 0 ／ 更新 0 ／ 素通り 0）");
  r = import_csv_mapped(col, file("word\napple\npear\n"), nullptr, true, nullptr);
  EXPECT_EQ(r["add"], 2);

  // The rows have one, four and three cells. Kiwi's fourth and lime's third are empty and
  // trailing, so the width is three, and the third column, which has no name in the header,
  // becomes 列3.
  const std::string ragged = file("word,meaning\nfig\nkiwi,キウイ,緑,\nlime,ライム,\n");
  json preview = preview_csv(col, ragged, nullptr, true, nullptr);
  EXPECT_EQ(preview["columns"], json({"word", "meaning", "列3"}));
  EXPECT_EQ(preview["rows"][0], json({"fig", "", ""}));
  r = import_csv_mapped(col, ragged, json({"word", "ja", "ex_en"}), true, nullptr);
  EXPECT_EQ(r["add"], 3);
  // apple and pear from the import above hold E0001 and E0002 and fig took E0003, so kiwi is the
  // fourth card.
  EXPECT_EQ(cards()[3],
            json({{"reg_no", "E0004"}, {"branch_no", 1}, {"word", "kiwi"}, {"ja", "キウイ"}, {"ex_en", "緑"}}));
}

TEST_F(CsvMapped, ListsWiderThanTheColumnCapAreRefusedWholeAndSmall) {
  // Trailing empty cells make no column, however many; a cell with text past the cap does.
  const std::vector<std::tuple<std::string, std::string, size_t, std::string>> cases = {
      {"200 columns", repeated("a,", 199) + "a\n", 200, ""},
      {"empty cells past the cap", "a" + repeated(",", 100000) + "\n", 1, ""},
      {"201 columns", repeated("a,", 200) + "a\n", 0, "読めません: 列が多すぎます（201 列あります。200 列まで）"},
      {"text far out", "a" + repeated(",", 100000) + "b\n", 0,
       "読めません: 列が多すぎます（100001 列あります。200 列まで）"},
  };
  for (const auto& [name, bytes, columns, message] : cases) {
    SCOPED_TRACE(name);
    const std::string path = file(bytes);
    // false keeps the single row as data. Read as a header, it would leave no first row to measure
    // and nothing to import.
    const json preview = preview_csv(col, path, nullptr, true, false);
    const json imported = import_csv_mapped(col, path, nullptr, true, false);
    if (message.empty()) {
      EXPECT_EQ(preview["columns"].size(), columns);
      EXPECT_EQ(preview["rows"][0].size(), columns);
      EXPECT_EQ(imported["add"], 1);
    } else {
      // Comparing the whole answer also shows that a refused preview doesn't carry 100001 column
      // names along.
      EXPECT_EQ(preview, json({{"ok", false}, {"message", message}}));
      EXPECT_EQ(imported, json({{"ok", false}, {"message", message}}));
    }
  }
  // One card from each of the two accepted files, none from the refused ones.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM words"), 2);
}

TEST_F(CsvMapped, AFileChangedAfterThePreviewImportsWhatItHoldsThen) {
  const std::string path = file("word,meaning\napple,りんご\n");
  json before = preview_csv(col, path, nullptr, true, nullptr);
  // Same default name, so this overwrites the file behind path, now with tabs and a different
  // second column.
  file("英単語\tレベル\npear\t3\nplum\t\nfig\t21\n");
  json now = preview_csv(col, path, nullptr, true, nullptr);
  // The old matching, word and ja, is applied by position to the new file. The word is still in
  // the first column, so all three rows are added, with the レベル cells read as meanings.
  json r = import_csv_mapped(col, path, before["mapping"], true, nullptr);
  EXPECT_EQ(counts(r), counts(now));
  EXPECT_EQ(r["add"], 3);
}

TEST_F(CsvMapped, ALargeImportReportsItsProgress) {
  std::string text = "word,meaning\n";
  for (int i = 0; i < 100000; ++i) text += "w" + std::to_string(i) + ",意味\n";
  json r = import_csv_mapped(col, file(text), nullptr, true, nullptr);
  EXPECT_EQ(r["add"], 100000);
  // The progress can still be read after the import has returned, and then shows done equal to
  // total.
  EXPECT_EQ(import_progress(), json({{"done", 100000}, {"total", 100000}}));
  // Numbers are padded to four digits and simply grow longer after E9999, so the last of the
  // 100000 rows is E100000.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM words WHERE reg_no IN ('E0001', 'E9999', 'E100000')"), 3);
}

}  // namespace
}  // namespace lexo::testing
