/*
 * Checks the word list, the check marks and the detail view against cards and records that the
 * fixture inserts directly. The listing tests go through list_words, varying the search text, the
 * filters and the limit. The others change or read cards through toggle_check, clear_checks and
 * word_detail and compare the returned JSON, or the tables themselves, with the expected state.
 * Inserting with fixed times keeps the order of records predictable.
 */
#include "lexo_app/study/words.h"

#include "study_fixture.h"

namespace lexo::testing {
namespace {

class Words : public StudyTest {
 protected:
  // Passes limit 0, so a case sees every match and not just a first page.
  std::vector<std::string> listed(const json& q, const json& only = "", const json& level = "") {
    std::vector<std::string> out;
    json result = list_words(col, q, only, 0, level);
    for (const auto& r : result["rows"]) out.push_back(r["reg_no"].get<std::string>());
    return out;
  }
};

using V = std::vector<std::string>;

TEST_F(Words, SearchLowersWithUnicodeAndFoldsNothingElse) {
  card("E0001", 1, "apple");
  card("E0002", 1, "ａｐｐｌｅ");  // full-width
  card("E0005", 1, "pear");
  card("E0010", 1, "plum", "15");
  card("E0011", 1, "Ｐｅａｃｈ");
  // Lowering works on full-width letters too, yet full-width and ASCII stay apart: APPLE finds
  // only E0001, ＡＰＰ only E0002. "5" finds E0005 by its number and E0010 by its level, 15. A text
  // of blanks alone counts as no search and lists everything.
  const std::vector<std::pair<std::string, V>> cases = {
      {"APPLE", {"E0001"}},
      {"ＡＰＰ", {"E0002"}},
      {"ｐｅａ", {"E0011"}},
      {"5", {"E0005", "E0010"}},
      {" \u3000 ", {"E0001", "E0002", "E0005", "E0010", "E0011"}},
      {"nothing", {}},
  };
  for (const auto& [q, expected] : cases) {
    SCOPED_TRACE(q);
    EXPECT_EQ(listed(q), expected);
  }
}

// A NUL in the search text never bridges two fields; it finds only a field that holds one.
TEST_F(Words, ASearchWithANulStaysWithinOneField) {
  // The number ends in 1, the word in e, and the level is 3, so the second and third queries would
  // match if fields were searched as one text joined by NULs.
  card("E0001", 1, "apple", "3");
  // The length is given because a string built from a bare literal would stop at the NUL.
  card("E0002", 1, std::string("A\0B", 3));
  // The literal with 1 and 3 is split in two because "\03" in one piece would be read as a single
  // octal escape.
  const std::vector<std::pair<std::string, V>> cases = {
      {std::string("\0", 1), {"E0002"}},
      {std::string("e\0", 2), {}},  // the end of the word, then the next field
      {std::string("1\0"
                   "3",
                   3),
       {}},  // the registration number, then the level
      {std::string("a\0b", 3), {"E0002"}},
  };
  for (const auto& [q, expected] : cases) {
    // Going through JSON escapes the NUL, so the trace stays readable.
    SCOPED_TRACE(json(q).dump());
    EXPECT_EQ(listed(q), expected);
  }
}

TEST_F(Words, LevelAndCheckFilters) {
  card("A", 1, "w", "5", "", true);
  card("B", 1, "w", "", "", false);
  card("C", 1, "w", "7", "", true);
  // The level is read as a number, so "05" finds level 5 and " 7 " finds level 7. "0", "21" and
  // "abc" are not levels and filter nothing, while 未設定 picks cards without one. The check filter
  // is case-sensitive: "Checked" is unknown and lets all three through. Both filters together must
  // both hold.
  const std::vector<std::tuple<std::string, std::string, V>> cases = {
      {"", "05", {"A"}},
      {"", "0", {"A", "B", "C"}},
      {"", "21", {"A", "B", "C"}},
      {"", "abc", {"A", "B", "C"}},
      {"", "未設定", {"B"}},
      {"", " 7 ", {"C"}},
      {"checked", "", {"A", "C"}},
      {"unchecked", "", {"B"}},
      {"Checked", "", {"A", "B", "C"}},
      {"checked", "5", {"A"}},
  };
  for (const auto& [only, level, expected] : cases) {
    SCOPED_TRACE(only + "/" + level);
    EXPECT_EQ(listed("", only, level), expected);
  }
}

TEST_F(Words, LimitCutsAndEchoes) {
  for (int i = 1; i <= 11; ++i) card("E" + std::to_string(100 + i));
  // With eleven cards, limit 10 is one short and sets cut, while 11 fits exactly. Digits in a
  // string count as a number, null as 0. Zero and negative limits give every row, but -5 is echoed
  // as it came.
  const std::vector<std::tuple<json, size_t, bool, int>> cases = {
      {10, 10, true, 10},  {11, 11, false, 11}, {0, 11, false, 0},
      {-5, 11, false, -5}, {"3", 3, true, 3},   {nullptr, 11, false, 0},
  };
  for (const auto& [limit, rows, cut, echo] : cases) {
    SCOPED_TRACE(limit.dump());
    json r = list_words(col, "", "", limit, "");
    EXPECT_EQ(r["rows"].size(), rows);
    EXPECT_EQ(r["cut"], cut);
    EXPECT_EQ(r["limit"], echo);
    // Rows are numbered from 1, so the last number equals the row count.
    EXPECT_EQ(r["rows"].back()["no"], rows);
  }
  // Text that is no number, and a fraction, throw instead of falling back to a default.
  EXPECT_THROW(list_words(col, "", "", "ten", ""), std::invalid_argument);
  EXPECT_THROW(list_words(col, "", "", 2.5, ""), std::invalid_argument);
}

TEST_F(Words, RowsCarryTheCardAndItsLatestResultPerKind) {
  // Added out of order on purpose: the rows must come back by registration number, then by branch.
  card("E0002", 1, "b");
  card("E0001", 2, "a2");
  card("E0001", 1, "a1");
  // The later time wins even though its record was added first.
  record("E0001", 1, "単語", "忘れてた", "2026-05-02 10:00:00");
  record("E0001", 1, "単語", "覚えていた", "2026-05-01 10:00:00");
  // Another branch and another kind, which shows that a result stays with its own card and in its
  // own column.
  record("E0001", 2, "例文", "思い出した", "2026-05-01 10:00:00");
  json rows = list_words(col, "", "", 0, "")["rows"];
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["word"], "a1");
  EXPECT_EQ(rows[1]["word"], "a2");
  EXPECT_EQ(rows[2]["word"], "b");
  EXPECT_EQ(rows[0]["last_word"], "忘れてた");
  EXPECT_EQ(rows[0]["last_ex"], "");
  EXPECT_EQ(rows[1]["last_word"], "");
  EXPECT_EQ(rows[1]["last_ex"], "思い出した");

  std::vector<std::string> keys;
  for (const auto& [k, v] : rows[0].items()) keys.push_back(k);
  // The comparison covers the order of the keys as well as their names.
  EXPECT_EQ(keys, (V{"id",         "reg_no",     "branch_no",  "level", "word",      "pos",         "ja",
                     "en",         "ex_en",      "ex_ja",      "note",  "checked",   "check_count", "last_check_at",
                     "created_at", "updated_at", "last_check", "no",    "last_word", "last_ex",     "weak"}));
  // card() stores the mark as 0 or 1, but the row gives a JSON boolean.
  EXPECT_EQ(rows[0]["checked"], false);
}

TEST_F(Words, CheckMarkCountsEverySwitchOn) {
  int64_t id = card("E0001");
  json r = toggle_check(col, id, true);
  ASSERT_EQ(r["ok"], true);
  // Switching on a card that is already checked counts again, and switching off does not, so on,
  // on, off leaves a count of 2.
  toggle_check(col, id, true);
  r = toggle_check(col, id, false);
  EXPECT_EQ(r["row"]["checked"], false);
  EXPECT_EQ(r["row"]["check_count"], 2);
  std::string last = r["row"]["last_check_at"];
  // Nineteen characters are a date and time down to the second; last_check keeps the first 16,
  // which drops the seconds.
  EXPECT_EQ(last.size(), 19u);
  EXPECT_EQ(r["row"]["last_check"], last.substr(0, 16));

  // An id that no card has is an ordinary refusal with a message, while an id that is not a number
  // throws.
  EXPECT_EQ(toggle_check(col, id + 1, true), json({{"ok", false}, {"message", "その単語は見つかりません"}}));
  EXPECT_THROW(toggle_check(col, "x", true), std::invalid_argument);
}

TEST_F(Words, ClearChecksCountsOnlyCheckedCards) {
  EXPECT_EQ(clear_checks(col), json({{"ok", true}, {"count", 0}, {"message", "チェックを 0 件外しました"}}));
  int64_t a = card("A");
  card("B");
  int64_t c = card("C");
  toggle_check(col, a, true);
  toggle_check(col, c, true);
  json r = clear_checks(col);
  EXPECT_EQ(r["count"], 2);
  EXPECT_EQ(r["message"], "チェックを 2 件外しました");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM words WHERE checked = 1"), 0);
  // Clearing takes the marks away but leaves the counts of how often cards were checked.
  EXPECT_EQ(scalar("SELECT SUM(check_count) FROM words"), 2);
}

TEST_F(Words, DetailShowsTheNewestThirtyRecords) {
  int64_t id = card("E0001");
  card("E0002");
  // Days run from 1 to 28 and start again, so days 1 to 12 get two records and days 13 to 28 one.
  // Day 12 comes from i = 11 and i = 39, with seq 12 and 40. Newest first, indexes 0 to 15 hold
  // days 28 to 13, and 16 and 17 hold the pair of day 12.
  for (int i = 0; i < 40; ++i) {
    char at[32];
    std::snprintf(at, sizeof at, "2026-05-%02d 10:00:00", 1 + i % 28);
    record("E0001", 1, i % 2 ? "単語" : "例文", "覚えていた", at, i + 1);
  }
  // Newer than all the others but on another card, so it would take index 0 if the detail mixed
  // cards.
  record("E0002", 1, "単語", "忘れてた", "2026-06-01 00:00:00");
  json r = word_detail(col, id);
  ASSERT_EQ(r["ok"], true);
  const json& tests = r["row"]["tests"];
  ASSERT_EQ(tests.size(), 30u);
  // Same time: the later-added record first.
  EXPECT_EQ(tests[0]["done_at"], "2026-05-28 10:00:00");
  EXPECT_EQ(tests[0]["seq"], 28);
  EXPECT_EQ(tests[15]["done_at"], "2026-05-13 10:00:00");
  EXPECT_EQ(tests[16]["done_at"], "2026-05-12 10:00:00");
  EXPECT_EQ(tests[16]["seq"], 40);
  EXPECT_EQ(tests[17]["seq"], 12);
  EXPECT_EQ(word_detail(col, 999)["message"], "その単語は見つかりません");
}

}  // namespace
}  // namespace lexo::testing
