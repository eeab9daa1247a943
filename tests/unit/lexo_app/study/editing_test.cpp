/*
 * Checks how cards are numbered, added, corrected and deleted, through the JSON calls and then by
 * reading the database itself. Mistakes a user can make come back as ok false with messages, while
 * malformed requests throw invalid_argument. Several tests build on the rows left by their earlier
 * steps, so the order of those steps matters.
 */
#include "lexo_app/study/editing.h"

#include "study_fixture.h"

namespace lexo::testing {
namespace {

using Editing = StudyTest;
using V = std::vector<std::string>;

TEST(ProposeRegNo, ContinuesTheCatalogueNumbering) {
  V one_to_fifteen;
  for (int i = 1; i <= 15; ++i) one_to_fifteen.push_back(std::to_string(i));
  // In text order "9" comes last, after "10" to "15", so a proposal that took the last entry would
  // give 10 where 16 is due.
  std::sort(one_to_fifteen.begin(), one_to_fifteen.end());
  // The parts of a proposal can come from different entries: the highest value, the widest padding
  // and the prefix of the last usable entry. From A0005 and B0003 comes B0006, and from E00001 and
  // E0002 comes E00003, with the value 2 and five digits.
  const std::vector<std::pair<V, std::string>> cases = {
      {{}, "E0001"},
      {{"E0001", "E0002", "E0003", "E0004", "E0005", "E0006", "E0007", "E0008", "E0009"}, "E0010"},
      {{"E0099", "E100"}, "E0101"},
      {{"A0005", "B0003"}, "B0006"},
      {one_to_fifteen, "E0016"},
      {{"E00001", "E0002"}, "E00003"},
      {{"Ｅ００１２"}, "Ｅ0013"},               // full-width digits count with their value
      {{"E0001", "E①0050", "E0²50"}, "E0002"},  // other kinds of digit disqualify the number
      {{"12A", "A1B2", "ABC", " E0007 "}, "E0008"},
      {{"X99999999999999999999999"}, "X100000000000000000000000"},  // longer than any machine integer
      // Numbers over 32 characters count for nothing; padding stops at 32 characters.
      {{"E" + std::string(1'000'000, '9')}, "E0001"},
      {{std::string(31, '0') + "5"}, "E" + std::string(30, '0') + "6"},
      {{std::string(31, '0') + "5", std::string(28, 'A') + "0001"}, std::string(28, 'A') + "0006"},
  };
  for (const auto& [reg_nos, expected] : cases) {
    // Cut to 40 bytes because one case holds a number a million digits long.
    SCOPED_TRACE(reg_nos.empty() ? "(empty)" : reg_nos.front().substr(0, 40));
    EXPECT_EQ(propose_reg_no(reg_nos), expected);
  }
}

TEST_F(Editing, NextRegNoReadsTheCatalogueInTextOrder) {
  EXPECT_EQ(next_reg_no(col), json({{"reg_no", "E0001"}}));
  // B goes in before A on purpose: read in the order of adding, the last prefix would be A and the
  // proposal A0006.
  card("B0003");
  card("A0005");
  card("A0005", 2);
  EXPECT_EQ(next_reg_no(col)["reg_no"], "B0006");
}

TEST_F(Editing, AllValidationMessagesAtOnceInOrder) {
  json r = save_word(col, {{"reg_no", " "}, {"word", nullptr}, {"branch_no", "x"}, {"level", "30"}});
  EXPECT_EQ(r, json({{"ok", false},
                     {"messages",
                      {"登録NO を入れてください", "英単語 を入れてください", "枝番 は数字で入れてください",
                       "レベル は 1〜20 の数字で入れてください（空のままでも構いません）"}}}));
  // A single message shows that 0 is below the level range and that the other fields pass.
  EXPECT_EQ(save_word(col, {{"reg_no", "E1"}, {"word", "w"}, {"level", "0"}})["messages"].size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "lexo.db"));  // refused before opening the database
  EXPECT_THROW(save_word(col, json::array()), std::invalid_argument);
  // The id is not something the user types, so a bad one throws where a bad branch number gives a
  // message.
  EXPECT_THROW(save_word(col, {{"reg_no", "E1"}, {"word", "w"}, {"id", "abc"}}), std::invalid_argument);
}

TEST_F(Editing, AddCorrectAndRefuseDuplicateKeys) {
  // The reply and the reads below show the clean-up: outer spaces go, and the level 7.9 is cut to
  // 7, not rounded to 8.
  json r = save_word(col, {{"reg_no", " E0001 "}, {"word", " apple "}, {"level", "7.9"}, {"ja", " りんご "}});
  ASSERT_EQ(r["ok"], true);
  EXPECT_EQ(r["message"], "apple を足しました");
  int64_t id = r["id"];
  // A branch number of 0 is accepted and stored as 1.
  r = save_word(col, {{"reg_no", "E0002"}, {"branch_no", 0}, {"word", "pear"}});
  int64_t other = r["id"];

  // Reads one column through a new connection, so it sees what was committed. The column name is
  // joined into the statement because SQL parameters can stand only for values.
  auto stored = [&](int64_t wid, const char* column) {
    auto db = col.connect();
    auto st = db.prepare(std::string("SELECT ") + column + " FROM words WHERE id = ?");
    st.bind_all(wid);
    st.step();
    return st.text(0);
  };
  EXPECT_EQ(stored(id, "level"), "7");
  EXPECT_EQ(stored(id, "ja"), "りんご");
  EXPECT_EQ(stored(other, "branch_no"), "1");

  const std::string taken = "登録NO E0001 ／ 枝番 1 は、もう使われています";
  // With no branch number given it counts as 1, which makes this the key of the first card.
  EXPECT_EQ(save_word(col, {{"reg_no", "E0001"}, {"word", "x"}}), json({{"ok", false}, {"messages", {taken}}}));
  // The key is guarded on corrections as well: this card may not move onto one held by another.
  EXPECT_EQ(save_word(col, {{"id", other}, {"reg_no", "E0001"}, {"branch_no", "1"}, {"word", "x"}})["messages"],
            json({taken}));

  {
    auto db = col.connect();
    // Fills columns the form does not carry, so the correction below can be shown to leave them
    // alone.
    db.exec("UPDATE words SET checked = 1, check_count = 4, last_check_at = '2026-02-02 02:02:02' WHERE id = " +
            std::to_string(id));
  }
  std::string created = stored(id, "created_at");
  // The id is accepted as text as well as a number. The card keeps its own key here, which must
  // not count as a duplicate.
  r = save_word(col, {{"id", std::to_string(id)}, {"reg_no", "E0001"}, {"word", "apple"}, {"note", "n"}});
  EXPECT_EQ(r, json({{"ok", true}, {"id", id}, {"message", "apple を直しました"}}));
  EXPECT_EQ(stored(id, "note"), "n");
  EXPECT_EQ(stored(id, "check_count"), "4");
  EXPECT_EQ(stored(id, "last_check_at"), "2026-02-02 02:02:02");
  EXPECT_EQ(stored(id, "created_at"), created);
  EXPECT_NE(dir.log_text().find("単語を直しました: E0001(1) apple"), std::string::npos);
}

// A new registration number has at most 32 characters (not bytes); a card stored with a
// longer one before keeps it through a correction.
TEST_F(Editing, RegistrationNumbersOverTheCap) {
  const std::string over(33, 'E');
  std::string wide;
  // Each of these letters takes three bytes in UTF-8, so the number is 96 bytes long but exactly
  // at the cap of 32 characters.
  for (int i = 0; i < 32; ++i) wide += "Ｅ";
  const int64_t stored = card(over);
  const int64_t other = card("E0001");
  // The cases share one database and run in turn; the counts after the loop depend on all four.
  const std::vector<std::tuple<std::string, json, bool>> cases = {
      {"new card", {{"reg_no", over}, {"branch_no", 2}, {"word", "w"}}, false},
      {"new card, 32 wide characters", {{"reg_no", wide}, {"word", "w"}}, true},
      {"correction keeping its number", {{"id", stored}, {"reg_no", over}, {"word", "w2"}}, true},
      {"correction to a number over the cap", {{"id", other}, {"reg_no", over + "X"}, {"word", "w"}}, false},
  };
  for (const auto& [name, form, ok] : cases) {
    SCOPED_TRACE(name);
    json r = save_word(col, form);
    if (ok)
      EXPECT_EQ(r["ok"], true);
    else
      EXPECT_EQ(r, json({{"ok", false}, {"messages", {"登録NO は 32 文字までで入れてください"}}}));
  }
  // The two cards from the start plus the wide one; the refused new card added nothing.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM words"), 3);
  // SQLite's length counts characters in text, so the wide number is not over the cap and only the
  // old card remains here.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM words WHERE length(reg_no) > 32"), 1);
  // The refused correction left its card under the old number.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM words WHERE reg_no = 'E0001'"), 1);
}

TEST_F(Editing, DeleteTakesTheCardsTestRecordsAlong) {
  int64_t a = card("E0001");
  int64_t b = card("E0002");
  record("E0001", 1, "単語", "覚えていた", "2026-01-01 00:00:00");
  record("E0001", 1, "例文", "覚えていた", "2026-01-01 00:00:00");
  record("E0002", 1, "単語", "覚えていた", "2026-01-01 00:00:00");
  // The count is that of the ids given, not of the rows removed: the same card twice gives 2,
  // though one card goes.
  EXPECT_EQ(delete_words(col, json::array({a, a})), json({{"ok", true}, {"count", 2}, {"message", "2 件消しました"}}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM words"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tests WHERE reg_no = 'E0002'"), 1);
  // Together with the line above, this shows that the records of both kinds went with the deleted
  // card.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tests"), 1);
  EXPECT_EQ(delete_words(col, json::array()), json({{"ok", false}, {"message", "選ばれていません"}}));
  EXPECT_EQ(delete_words(col, nullptr)["message"], "選ばれていません");

  // A bad element fails the call before anything is deleted.
  EXPECT_THROW(delete_words(col, json::array({b, "x"})), std::invalid_argument);
  // Null and an empty list both mean nothing was chosen, but text is a malformed request and
  // throws.
  EXPECT_THROW(delete_words(col, "1,2"), std::invalid_argument);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM words"), 1);
}

TEST_F(Editing, DeleteASelectionLargerThanOneStatementTakes) {
  std::vector<int64_t> ids;
  {
    auto db = col.connect();
    // One transaction around the 80000 inserts spares a commit, and its disk write, for each row.
    core::sql::Transaction tx(db);
    auto ins = db.prepare("INSERT INTO words(reg_no) VALUES(?)");
    auto rec = db.prepare("INSERT INTO tests(reg_no, done_at, result) VALUES(?, '2026-01-01 00:00:00', '覚えていた')");
    for (int i = 0; i < 40000; ++i) {
      std::string reg = "R" + std::to_string(i);
      // A statement that has run must be reset before it can be bound again.
      ins.reset();
      ins.bind_all(reg).run();
      ids.push_back(db.last_insert_id());
      rec.reset();
      rec.bind_all(reg).run();
    }
    tx.commit();
  }
  json all = json::array();
  for (int64_t id : ids) all.push_back(id);
  // The card left out keeps its record, so a deletion that swept too widely would show in the
  // counts below.
  all.erase(all.begin());  // one card stays
  // With 39999 ids this exceeds SQLite's usual limit of 32766 parameters in one statement, yet the
  // reply must give a single total.
  EXPECT_EQ(delete_words(col, all)["count"], 39999);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM words"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tests"), 1);
}

}  // namespace
}  // namespace lexo::testing
