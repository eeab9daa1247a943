/*
 * Feeds small CSV texts, fixture files and the shipped seed to the import and checks both its
 * reply and the words table. A row gets its card by registration number and branch, then is added,
 * updated, skipped or listed as bad, while a fault in the file as a whole takes all its rows back.
 * Seeding reads files of the same form but runs only on an empty table. Many tests call the import
 * several times on one database, so the cards left by one call decide what the next one does.
 */
#include "lexo_app/exchange/csv_import.h"

#include "core/codec.h"
#include "core/paths.h"
#include "lexo_app/methods/api.h"
#include "lexo_app/methods/prepare.h"
#include "lexo_app/settings/config.h"
#include "study_fixture.h"

namespace lexo::testing {
namespace {

const std::filesystem::path FIXTURES = std::filesystem::path(MIRULEN_FIXTURES) / "word_csv";
// Ends with its line break so that rows can be appended directly. Rows in these tests often stop
// early; the cells they lack count as empty.
const std::string HEADER = "登録NO,枝番,レベル,英単語,品詞,意味(日本語),意味(英語),例文(英語),例文(日本語),解説\n";

std::string repeated(const std::string& line, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += line;
  return out;
}

// import_text writes over the same in.csv each time, which is why replies and log lines are
// checked against that one path.
class CsvImport : public StudyTest {
 protected:
  std::filesystem::path file(const std::string& name, const std::string& bytes) {
    auto p = dir.path() / name;
    core::write_file(p, bytes);
    return p;
  }
  json import_text(const std::string& bytes, bool overwrite = true) {
    return import_csv(col, file("in.csv", bytes).string(), overwrite);
  }
  // Sorted by number and branch, not by id, so the expected lists do not depend on the order in
  // which rows were written.
  json cards() {
    auto db = col.connect();
    auto st = db.prepare(
        "SELECT reg_no, branch_no, level, word, pos, ja, en, ex_en, ex_ja, note, checked, check_count, "
        "last_check_at, created_at FROM words ORDER BY reg_no, branch_no");
    json out = json::array();
    while (st.step()) out.push_back(row_to_dict(st));
    return out;
  }
};

TEST_F(CsvImport, TheThreeEncodingsImportIdentically) {
  json first;
  for (const char* name : {"cards_utf8_bom.csv", "cards_utf8.csv", "cards_cp932.csv"}) {
    SCOPED_TRACE(name);
    {
      // Each encoding starts from an empty table, so each must report three additions.
      auto db = col.connect();
      db.exec("DELETE FROM words");
    }
    json r = import_csv(col, (FIXTURES / name).string(), true);
    EXPECT_EQ(r["message"], "取り込みました（追加 3 ／ 更新 0 ／ 素通り 0）");
    json now = cards();
    // The creation time may differ between the three imports and would spoil the comparison.
    for (auto& c : now) c.erase("created_at");
    // The first file sets the yardstick; the real comparison happens for the second and third.
    if (first.is_null()) first = now;
    EXPECT_EQ(now, first);
  }
  EXPECT_EQ(first[0]["note"], "古英語 \"aeppel\" から");
  EXPECT_EQ(first[0]["ex_en"], "I ate an apple, then a pear.");
  EXPECT_EQ(first[1]["branch_no"], 1);
  EXPECT_EQ(first[1]["note"], "反対語は\nlend");
  // Full-width letters and the full-width space are stored as written, not turned into their ASCII
  // forms.
  EXPECT_EQ(first[2]["word"], "ｆｕｌｌ　ｗｉｄｔｈ");
  EXPECT_EQ(first[2]["branch_no"], 2);
}

TEST_F(CsvImport, RefusedFilesLeaveTheDatabaseAlone) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\x82\xA0\x81\xFF", "読めません: 文字コードが分かりませんでした"},
      {HEADER + std::string("E1,1,,a\0b\n", 11), "読めません: 文字コードが分かりませんでした"},
      {"", "読めません: 見出しの行がありません"},
      {"\n \n,,\n\u3000,\n", "読めません: 見出しの行がありません"},
      {"品詞,解説\nx,y\n", "読めません: 見出しに 登録NO・英単語 がありません"},
      {"登録NO,品詞\n", "読めません: 見出しに 英単語 がありません"},
      {"登録ＮＯ,英単語\n", "読めません: 見出しに 登録NO がありません"},
      {HEADER + "E1,1,,apple\n\"open,1\n", "読めません: 引用符が閉じていません（3 行目から）"},
      {HEADER + "E1,1,,apple,\"" + std::string(core::csv::CELL_MAX + 1, 'x') + "\"\n",
       "読めません: 長すぎるセルがあります（2 行目）"},
      {HEADER + repeated("E1,1,,a\n", 200000), "読めません: 行が多すぎます（200000 行まで）"},
  };
  for (const auto& [bytes, message] : cases) {
    SCOPED_TRACE(message);
    json r = import_text(bytes);
    EXPECT_EQ(r, json({{"ok", false}, {"message", message}}));
  }
  // Spaces around a path are cut off, so this one is empty and the message ends without a name. A
  // folder gets the same answer as a missing file.
  EXPECT_EQ(import_csv(col, "  ", true), json({{"ok", false}, {"message", "ファイルが見つかりません: "}}));
  EXPECT_EQ(import_csv(col, dir.path().string(), true)["message"], "ファイルが見つかりません: " + dir.path().string());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM words"), 0);
  // A refused file leaves no import line in the log.
  EXPECT_EQ(dir.log_text().find("CSV取り込み"), std::string::npos);
}

TEST_F(CsvImport, HeaderMatchingByName) {
  // Padded headers, another order, extra and repeated columns: the rightmost 英単語 wins.
  std::string text =
      " \xEF\xBB\xBF英単語\u3000, 登録NO ,通算チェック回数,英単語\n"
      "left,E1,9,right\n";
  json r = import_text(text);
  EXPECT_EQ(r["add"], 1);
  json c = cards();
  EXPECT_EQ(c[0]["word"], "right");
  // The file has a 9 under 通算チェック回数, a column that exports write; the import passes over it, so a
  // new card starts at 0.
  EXPECT_EQ(c[0]["check_count"], 0);

  // A file with a header and no rows is a success with nothing done, unlike one without a header.
  r = import_text("登録NO,英単語\n");
  EXPECT_EQ(r, json({{"ok", true},
                     {"add", 0},
                     {"update", 0},
                     {"skip", 0},
                     {"bad", json::array()},
                     {"path", (dir.path() / "in.csv").string()},
                     {"message", "取り込みました（追加 0 ／ 更新 0 ／ 素通り 0）"}}));
}

TEST_F(CsvImport, BranchAndLevelCells) {
  // A branch that is empty, 0 or not written as a whole number becomes 1, even "2.0". A level is
  // more lenient: 20.5 is cut to 20, while 21 is out of range and leaves the level empty.
  import_text("登録NO,枝番,レベル,英単語\nA,,21,w\nB,0,5,w\nC,2.0,,w\nD,x,,w\nE,3,20.5,w\n");
  json c = cards();
  const std::vector<std::tuple<std::string, int, std::string>> expected = {
      {"A", 1, ""}, {"B", 1, "5"}, {"C", 1, ""}, {"D", 1, ""}, {"E", 3, "20"}};
  ASSERT_EQ(c.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(c[i]["reg_no"], std::get<0>(expected[i]));
    EXPECT_EQ(c[i]["branch_no"], std::get<1>(expected[i]));
    EXPECT_EQ(c[i]["level"], std::get<2>(expected[i]));
  }
}

// A branch cell written as a whole number the database cannot hold is a bad row, not branch 1.
TEST_F(CsvImport, BranchNumbersBeyondTheDatabaseAreBadRows) {
  // The first three are whole numbers too long for 64 bits, one negative and one in full-width
  // digits. D is the largest value that fits. 1e30 is not written as a whole number, so it falls
  // back to branch 1 as any other text does.
  json r = import_text(
      "登録NO,枝番,英単語\nA,99999999999999999999,w\nB,-99999999999999999999,w\n"
      "C,１２３４５６７８９０１２３４５６７８９０,w\nD,9223372036854775807,w\nE,1e30,w\n");
  const std::string too_big = "行目: 枝番 の桁が多すぎます";
  EXPECT_EQ(r["bad"], json({"2" + too_big, "3" + too_big, "4" + too_big}));
  EXPECT_EQ(r["add"], 2);
  EXPECT_EQ(scalar("SELECT branch_no FROM words WHERE reg_no = 'D'"), INT64_MAX);
  EXPECT_EQ(scalar("SELECT branch_no FROM words WHERE reg_no = 'E'"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM words"), 2);
}

// A new card's registration number has at most 32 characters (not bytes); a card stored with a
// longer one before is still found by it, updated or passed over.
TEST_F(CsvImport, RegistrationNumbersOverTheCapMakeNoNewCards) {
  // 32 characters, exactly the cap. The full-width number below also has 32, but 96 bytes in
  // UTF-8, so a count of bytes would refuse it.
  const std::string longest = "E" + std::string(31, '7');
  std::string wide = "Ｅ";
  for (int i = 0; i < 31; ++i) wide += "７";
  const std::string over = longest + "7";
  card(over, 1, "before");
  // Rows 2 to 4 are longest, wide and the stored card; rows 5 and 6 are over the cap. Row 5 shows
  // that a card is found by number and branch together: branch 2 of a stored number is still a new
  // card.
  const std::string text = "登録NO,枝番,英単語\n" + longest + ",,a\n" + wide + ",,b\n" + over + ",1,c\n" + over +
                           ",2,d\n" + over + std::string(1'000'000, '7') + ",,e\n";
  const std::string too_long = "行目: 登録NO が 32 文字を超えています";
  struct Case {
    bool overwrite;
    json add, update, skip;
  };
  // The second case relies on the first: its run has added longest and wide, so with overwriting
  // off all three good rows find a card and are skipped.
  for (const Case& c : {Case{true, 2, 1, 0}, Case{false, 0, 0, 3}}) {
    SCOPED_TRACE(c.overwrite ? "overwrite" : "keep");
    json r = import_text(text, c.overwrite);
    EXPECT_EQ(std::make_tuple(r["add"], r["update"], r["skip"]), std::make_tuple(c.add, c.update, c.skip));
    // The cap is checked in both modes, and rows over it are listed as bad rather than skipped.
    EXPECT_EQ(r["bad"], json({"5" + too_long, "6" + too_long}));
  }
  json stored = cards();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0]["reg_no"], longest);
  EXPECT_EQ(std::make_pair(stored[1]["reg_no"], stored[1]["word"]), std::make_pair(json(over), json("c")));
  // Sorts last because the full-width "Ｅ" begins with a higher byte in UTF-8 than the plain "E".
  EXPECT_EQ(stored[2]["reg_no"], wide);
}

TEST_F(CsvImport, OverwriteOnAndOff) {
  // The second row meets the card that the first has just added, so one file can both add and
  // update it. With overwriting off the first row wins.
  const std::string twice = "登録NO,英単語,意味(日本語)\nE1,first,一\nE1,second,二\n";
  json r = import_text(twice, true);
  EXPECT_EQ(std::make_tuple(r["add"], r["update"], r["skip"]), std::make_tuple(json(1), json(1), json(0)));
  EXPECT_EQ(cards()[0]["word"], "second");
  {
    auto db = col.connect();
    db.exec("DELETE FROM words");
  }
  r = import_text(twice, false);
  EXPECT_EQ(std::make_tuple(r["add"], r["update"], r["skip"]), std::make_tuple(json(1), json(0), json(1)));
  EXPECT_EQ(cards()[0]["ja"], "一");
}

TEST_F(CsvImport, ReimportKeepsCheckMarksAndCreationTime) {
  import_text("登録NO,英単語\nE1,old\n");
  {
    auto db = col.connect();
    // Values that an import does not produce itself, so any change to them would show.
    db.exec(
        "UPDATE words SET checked = 1, check_count = 3, last_check_at = '2026-02-02 02:02:02', "
        "created_at = '2020-01-01 00:00:00'");
  }
  EXPECT_EQ(import_text("登録NO,英単語\nE1,new\n")["update"], 1);
  json c = cards()[0];
  EXPECT_EQ(c["word"], "new");
  EXPECT_EQ(c["checked"], true);
  EXPECT_EQ(c["check_count"], 3);
  EXPECT_EQ(c["last_check_at"], "2026-02-02 02:02:02");
  EXPECT_EQ(c["created_at"], "2020-01-01 00:00:00");
}

TEST_F(CsvImport, BadRowsAreNumberedByDataRowAndCutToTwenty) {
  std::string text = "登録NO,英単語\n\n";  // the blank line does not count
  // With the header as row 1, these are rows 2 to 26, and the last line of the file makes the 26th
  // bad row. The reply lists only the first twenty, up to row 21, while the log gives the full
  // count. E1, between the bad rows, still goes in.
  for (int i = 0; i < 25; ++i) text += ",word" + std::to_string(i) + "\n";
  text += "E1,\"two\nlines\"\n,last\n";
  json r = import_text(text);
  ASSERT_EQ(r["bad"].size(), 20u);
  EXPECT_EQ(r["bad"][0], "2行目: 登録NO が空です");
  EXPECT_EQ(r["bad"][19], "21行目: 登録NO が空です");
  EXPECT_EQ(r["add"], 1);
  EXPECT_NE(dir.log_text().find("CSV取り込み " + (dir.path() / "in.csv").string() + " 追加1 更新0 素通り0 駄目26"),
            std::string::npos);
  // A line break inside a quoted cell does not advance the row number.
  r = import_text("登録NO,英単語\nE1,\"a\nb\"\n,x\n");
  EXPECT_EQ(r["bad"], json({"3行目: 登録NO が空です"}));
}

// A row the database refuses is listed, or at seeding skipped, and leaves nothing behind;
// the rows around it still go in. The trigger fails after its row is in, so only a
// savepoint per row takes that row back out.
TEST_F(CsvImport, ARowTheDatabaseRefusesCostsOnlyItself) {
  {
    auto db = col.connect();
    // RAISE(FAIL) stops the statement but keeps what it has already written, whereas ABORT would
    // undo it and hide a missing savepoint.
    db.exec(
        "CREATE TRIGGER refuse_e2 AFTER INSERT ON words WHEN NEW.reg_no = 'E2' "
        "BEGIN SELECT RAISE(FAIL, 'E2 はお断り'); END");
  }
  const std::string text = HEADER + "E1,,,one\nE2,,,two\nE3,,,three\n";
  json r = import_text(text);
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["add"], 2);
  // The reason given for the row is the database's own message, here the text from the trigger.
  EXPECT_EQ(r["bad"], json({"3行目: E2 はお断り"}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM words WHERE reg_no IN ('E1', 'E3')"), 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM words WHERE reg_no = 'E2'"), 0);
  EXPECT_NE(dir.log_text().find("追加2 更新0 素通り0 駄目1"), std::string::npos);

  {
    auto db = col.connect();
    db.exec("DELETE FROM words");
  }
  std::filesystem::create_directories(dir.path() / "_internal");
  // The trigger belongs to the database and outlives the DELETE, so seeding from the same text
  // meets it too.
  core::write_file(dir.path() / "_internal" / SEED_CSV, text);
  {
    auto db = col.connect();
    EXPECT_EQ(seed_if_empty(col, db), 2);
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM words WHERE reg_no IN ('E1', 'E3')"), 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM words WHERE reg_no = 'E2'"), 0);
  EXPECT_NE(
      dir.log_text().find("初期単語を 2 件取り込みました（" + (dir.path() / "_internal" / SEED_CSV).string() + "）"),
      std::string::npos);
}

// The file is read once, as its rows are written: a quoting fault found after good rows
// takes every one of them back, updates included, and at seeding too.
TEST_F(CsvImport, AQuotingFaultAfterGoodRowsTakesThemAllBack) {
  import_text("登録NO,英単語\nE1,old\n");
  const std::string text = "登録NO,英単語\nE1,new\nE2,two\n\"open,x\n";
  EXPECT_EQ(import_text(text), json({{"ok", false}, {"message", "読めません: 引用符が閉じていません（4 行目から）"}}));
  json c = cards();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0]["word"], "old");
  EXPECT_EQ(dir.log_text().find("CSV取り込み " + (dir.path() / "in.csv").string() + " 追加0"), std::string::npos);

  {
    auto db = col.connect();
    db.exec("DELETE FROM words");
  }
  std::filesystem::create_directories(dir.path() / "_internal");
  core::write_file(dir.path() / "_internal" / SEED_CSV, text);
  {
    auto db = col.connect();
    // The table was empty, so E1 and E2 went in as new cards before the fault; the count of 0 and
    // the empty table show both gone.
    EXPECT_EQ(seed_if_empty(col, db), 0);
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM words"), 0);
}

// Rows go in one statement each, or, where a trigger on the cards could fail halfway, through
// a lookup and a savepoint each; both ways give the same outcomes, and a row the database
// refuses, adding or updating, costs only itself.
TEST_F(CsvImport, BothWaysOfWritingGiveTheSameOutcomes) {
  // E2 is refused because E0 already has "taken". The second E1 row turns "one" into "one2", so
  // the E0 row that follows is refused for the same word. With overwriting off, E1 and E0 are
  // skipped before anything is written, so only E2 is bad.
  const std::string text = "登録NO,英単語\nE1,one\nE2,taken\nE1,one2\nE0,one2\nE3,three\n";
  const std::string refused = "UNIQUE constraint failed: words.word";
  struct Case {
    bool overwrite;
    json add, update, skip, bad, words;
  };
  const std::vector<Case> cases = {
      {true, 2, 1, 0, {"3行目: " + refused, "5行目: " + refused}, {{"E0", "taken"}, {"E1", "one2"}, {"E3", "three"}}},
      {false, 2, 0, 2, {"3行目: " + refused}, {{"E0", "taken"}, {"E1", "one"}, {"E3", "three"}}},
  };
  for (const bool guarded : {false, true}) {
    for (const auto& want : cases) {
      SCOPED_TRACE(std::string(guarded ? "guarded" : "one statement") + (want.overwrite ? ", overwrite" : ""));
      {
        auto db = col.connect();
        // All four rounds share one database, so the trigger and the index of the round before
        // have to go before they are made again.
        db.exec("DROP TRIGGER IF EXISTS never_fires; DROP INDEX IF EXISTS ux_test_word; DELETE FROM words");
        // Another card's word refuses a row; a trigger, even one that never fires, asks for savepoints.
        db.exec("CREATE UNIQUE INDEX ux_test_word ON words(word)");
        if (guarded) db.exec("CREATE TRIGGER never_fires AFTER DELETE ON words BEGIN SELECT 1; END");
        db.exec("INSERT INTO words(reg_no, word) VALUES('E0', 'taken')");
        // Confirms that the round really takes the way its trace names; otherwise both halves
        // could test the same one.
        EXPECT_EQ(CardUpsertStatements(db).guarded(), guarded);
      }
      json r = import_text(text, want.overwrite);
      EXPECT_EQ(std::make_tuple(r["add"], r["update"], r["skip"], r["bad"]),
                std::make_tuple(want.add, want.update, want.skip, want.bad));
      json words = json::object();
      for (const auto& c : cards()) words[c["reg_no"].get<std::string>()] = c["word"];
      EXPECT_EQ(words, want.words);
    }
  }
}

// A row that finds its card uses up no card id, whichever way rows are written: an unchanged
// file imported again leaves the sequence where it was, and the next new card follows on.
TEST_F(CsvImport, RowsThatFindTheirCardUseUpNoIds) {
  const std::string text = "登録NO,英単語\nE1,one\nE2,two\nE3,three\n";
  // SQLite keeps the highest id given out for an AUTOINCREMENT table here, and deleting the rows
  // does not reset it. That is why the checks compare with the value read in this round and not
  // with fixed ids.
  const std::string sequence = "SELECT seq FROM sqlite_sequence WHERE name = 'words'";
  // The round without the trigger must come first, since nothing here drops the trigger again.
  for (const bool guarded : {false, true}) {
    SCOPED_TRACE(guarded ? "guarded" : "one statement");
    {
      auto db = col.connect();
      db.exec("DELETE FROM words");
      if (guarded) db.exec("CREATE TRIGGER never_fires AFTER DELETE ON words BEGIN SELECT 1; END");
    }
    import_text(text);
    const int64_t seq = scalar(sequence);
    EXPECT_EQ(import_text(text, true)["update"], 3);
    EXPECT_EQ(import_text(text, false)["skip"], 3);
    EXPECT_EQ(scalar(sequence), seq);
    // E4 stands between two rows that find their cards. An id used up by E1 would push E4 past seq
    // + 1, and one used up by E2 would push the sequence further.
    EXPECT_EQ(import_text("登録NO,英単語\nE1,one\nE4,four\nE2,two\n")["add"], 1);
    EXPECT_EQ(scalar("SELECT id FROM words WHERE reg_no = 'E4'"), seq + 1);
    EXPECT_EQ(scalar(sequence), seq + 1);
  }
}

TEST_F(CsvImport, NumbersInOtherFormsReadAsBefore) {
  // Full-width digits, a plus sign, leading zeros and spaces all read as numbers. A level may also
  // have an exponent or a fraction, 1e1 giving 10 and 3.9 giving 3. A branch of -0 is zero and
  // becomes 1.
  import_text("登録NO,枝番,レベル,英単語\nF,２,０５,w\nG,+3,007,w\nH, 07 ,1e1,w\nI,-0,3.9,w\n");
  json c = cards();
  const std::vector<std::tuple<std::string, int, std::string>> expected = {
      {"F", 2, "5"}, {"G", 3, "7"}, {"H", 7, "10"}, {"I", 1, "3"}};
  ASSERT_EQ(c.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(c[i]["reg_no"], std::get<0>(expected[i]));
    EXPECT_EQ(c[i]["branch_no"], std::get<1>(expected[i]));
    EXPECT_EQ(c[i]["level"], std::get<2>(expected[i]));
  }
}

TEST_F(CsvImport, SeedingFillsOnlyAnEmptyCatalogue) {
  {
    auto db = col.connect();
    // No seed file exists yet. That is no error: the count is 0, the log says so, and the table
    // stays empty.
    EXPECT_EQ(seed_if_empty(col, db), 0);
  }
  EXPECT_NE(dir.log_text().find("初期単語（初期単語.csv）が見つからないので、空のまま始めます"), std::string::npos);

  std::filesystem::create_directories(dir.path() / "_internal");
  std::filesystem::copy_file(FIXTURES / "cards_cp932.csv", dir.path() / "_internal" / SEED_CSV);
  EXPECT_EQ(find_seed_csv(), dir.path() / "_internal" / SEED_CSV);
  {
    auto db = col.connect();
    EXPECT_EQ(seed_if_empty(col, db), 3);
    // The cards from the call before are there now, so the same file is not read in again.
    EXPECT_EQ(seed_if_empty(col, db), 0);
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM words"), 3);
  EXPECT_NE(
      dir.log_text().find("初期単語を 3 件取り込みました（" + (dir.path() / "_internal" / SEED_CSV).string() + "）"),
      std::string::npos);
  // A seed file beside the program wins over the shipped one.
  core::write_file(dir.path() / SEED_CSV, HEADER);
  EXPECT_EQ(find_seed_csv(), dir.path() / SEED_CSV);
}

TEST_F(CsvImport, TemplateNeedsNoQuotesAndReadsBack) {
  json r = export_template(col);
  std::filesystem::path p = r["path"].get<std::string>();
  EXPECT_EQ(p, export_dir() / "取り込み見本.csv");
  EXPECT_EQ(r["message"], "見本を書き出しました: " + p.string());
  std::string bytes = core::read_file(p);
  // The sample text uses "、" and full-width brackets where a comma or a quote would force quoting,
  // so the template stays easy to copy by hand.
  EXPECT_EQ(bytes.find('"'), std::string::npos);
  EXPECT_EQ(*core::decode_cp932(bytes),
            "登録NO,枝番,レベル,英単語,品詞,意味(日本語),意味(英語),例文(英語),例文(日本語),解説\r\n"
            "E0001,1,3,example,名詞,例、実例,a thing typical of its kind,This is a good example of the style.,"
            "これはその作風のよい例だ。,ex-（外へ）＋ -ample（取る）\r\n");
  std::vector<WordRow> rows;
  // Reads the template with the same reader the import uses, so a sample the import could not take
  // would fail here.
  WordCsv(p).each([&](WordRow&& r) { rows.push_back(std::move(r)); });
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].note, "ex-（外へ）＋ -ample（取る）");
}

TEST_F(CsvImport, PickWithoutAWindowSaysSo) {
  Api api;
  // This Api was given no window. The rest of the message is left open; only its beginning is
  // checked.
  json r = pick_csv(api.window_or_null());
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(r["message"].get<std::string>().rfind("ファイルを選べません: ", 0), 0u);
}

}  // namespace
}  // namespace lexo::testing

namespace lexo::testing {
namespace {

TEST_F(CsvImport, StartUpWithTheShippedSeedFillsTheCatalogueOnce) {
  const auto shipped = std::filesystem::path(MIRULEN_FIXTURES) / ".." / ".." / "pages" / "data" / "internal" / SEED_CSV;
  std::filesystem::create_directories(dir.path() / "_internal");
  std::filesystem::copy_file(shipped, dir.path() / "_internal" / SEED_CSV);
  const WordCsv csv(shipped);
  ASSERT_EQ(csv.error(), "");
  int64_t rows = 0;
  // Counted by the reader itself, so the comparison with the table below holds only if no row is
  // bad and no two rows share a card.
  csv.each([&](WordRow&&) { ++rows; });
  // Keeps the test from passing on a seed file that is nearly empty.
  ASSERT_GE(rows, 100);

  Api api;
  prepare_database(api);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM words"), rows);
  // Checks the shipped data itself. A level out of range counts as well, since the import stores
  // it as empty.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM words WHERE word = '' OR ja = '' OR ex_en = '' OR ex_ja = '' OR level = ''"),
            0);
  // The second start leaves the seed file alone, even when it has changed.
  core::write_file(dir.path() / "_internal" / SEED_CSV, "not a word csv");
  prepare_database(api);
  std::string log = dir.log_text();
  // The first and last places are the same, so the second start logged no further seeding.
  EXPECT_EQ(log.find("初期単語を"), log.rfind("初期単語を"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM words"), rows);
}

}  // namespace
}  // namespace lexo::testing
