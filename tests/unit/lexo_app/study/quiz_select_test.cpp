/*
 * Checks which cards test_start puts into a quiz, in what order and how many, and what a row tells
 * about the card's past answers. The first fixture compares plain selections by kind, pick and
 * level; the second sets MIRULEN_NOW, because due days and recall change with the current time.
 * Both reduce a reply to its registration numbers, so that an expected quiz is a short list.
 */
#include "lexo_app/study/quiz_select.h"

#include "study_fixture.h"

#include <cstdlib>
#include <set>

namespace lexo::testing {
namespace {

class TestSelect : public StudyTest {
 protected:
  // Registration order and a count of 0, which means no limit, make the result a fixed list that
  // shows the effect of the filters alone.
  std::vector<std::string> picked(const json& kind, const json& pick, const json& level = "") {
    std::vector<std::string> out;
    // The reply needs a name: looping over ["rows"] of a temporary would leave the loop with a
    // reference into a destroyed object.
    json result = test_start(col, kind, "登録No順", pick, 0, level);
    for (const auto& r : result["rows"]) out.push_back(r["reg_no"]);
    return out;
  }
};

using V = std::vector<std::string>;

TEST_F(TestSelect, KindLevelAndPickFilters) {
  card("A", 1, "w", "5", "An example.");
  card("B", 1, "w", "5");
  card("C", 1, "w", "", "Another.");
  card("D", 1, "w", "6");
  record("A", 1, "単語", "覚えていた", "2026-01-01 00:00:00");
  record("B", 1, "単語", "覚えていた", "2026-01-01 00:00:00");
  record("B", 1, "単語", "忘れてた", "2026-01-02 00:00:00");  // only the latest grade counts
  record("C", 1, "例文", "思い出した", "2026-01-01 00:00:00");
  // 例文 can ask only A and C, the cards with an example sentence. Filters combine, so 覚えていた以外 with
  // level 5 leaves B. The level 21 and the pick なにか are unknown values and filter nothing.
  const std::vector<std::tuple<std::string, std::string, std::string, V>> cases = {
      {"単語", "ぜんぶ", "", {"A", "B", "C", "D"}},    {"例文", "ぜんぶ", "", {"A", "C"}},
      {"単語", "覚えていた以外", "", {"B", "C", "D"}}, {"例文", "覚えていた以外", "", {"A", "C"}},
      {"単語", "まだ出していない", "", {"C", "D"}},    {"例文", "まだ出していない", "", {"A"}},
      {"単語", "覚えていた以外", "5", {"B"}},          {"単語", "ぜんぶ", "未設定", {"C"}},
      {"単語", "ぜんぶ", "21", {"A", "B", "C", "D"}},  {"単語", "なにか", "", {"A", "B", "C", "D"}},
  };
  for (const auto& [kind, pick, level, expected] : cases) {
    SCOPED_TRACE(kind + "/" + pick + "/" + level);
    EXPECT_EQ(picked(kind, pick, level), expected);
  }
}

TEST_F(TestSelect, CountTable) {
  StudySettings settings = default_settings(dir.path());
  settings.test_count = 20;
  const Collection col(dir.path() / "lexo.db", settings);
  {
    auto db = col.connect();
    core::sql::Transaction tx(db);
    // Numbers from E1000 to E1049 have the same width, so sorting them as text and as numbers
    // gives the same order.
    for (int i = 0; i < 50; ++i) db.exec("INSERT INTO words(reg_no) VALUES('E" + std::to_string(1000 + i) + "')");
    tx.commit();
  }
  // Empty, null and unreadable counts fall back to the 20 set above. Zero and negative counts mean
  // the whole selection, as does 100, which is more than the 50 cards there are.
  const std::vector<std::pair<json, size_t>> cases = {{"", 20}, {nullptr, 20}, {0, 50},     {"0", 50},
                                                      {5, 5},   {"100", 50},   {"abc", 20}, {-3, 50}};
  for (const auto& [count, expected] : cases) {
    SCOPED_TRACE(count.dump());
    json r = test_start(col, "単語", "登録No順", "ぜんぶ", count, "");
    EXPECT_EQ(r["rows"].size(), expected);
    EXPECT_EQ(r["count"], expected);
    // Rows are numbered from 1, so the last number equals the count.
    EXPECT_EQ(r["rows"].back()["no"], expected);
  }
}

TEST_F(TestSelect, RandomOrderDrawsFromTheWholeSelection) {
  {
    auto db = col.connect();
    core::sql::Transaction tx(db);
    for (int i = 0; i < 50; ++i) db.exec("INSERT INTO words(reg_no) VALUES('E" + std::to_string(1000 + i) + "')");
    tx.commit();
  }
  std::set<std::string> seen;
  // Holds whole draws with their order, while seen gathers the single cards.
  std::set<V> draws;
  for (int i = 0; i < 20; ++i) {
    V draw;
    json result = test_start(col, "単語", "ランダム", "ぜんぶ", 5, "");
    for (const auto& r : result["rows"]) draw.push_back(r["reg_no"]);
    ASSERT_EQ(draw.size(), 5u);
    seen.insert(draw.begin(), draw.end());
    draws.insert(draw);
  }
  // With 20 draws of 5 out of 50, a cut before the shuffle would only ever show the first five.
  EXPECT_GT(seen.size(), 5u);
  // There are about 254 million ordered ways to draw 5 of 50, so twenty equal draws would mean
  // that nothing is shuffled.
  EXPECT_GT(draws.size(), 1u);
}

TEST_F(TestSelect, RowsCarryTheLatestResultOfTheirKind) {
  card("A", 1, "w", "5");
  record("A", 1, "単語", "忘れてた", "2026-05-02 10:11:12");  // the latest, though added first
  record("A", 1, "単語", "思い出した", "2026-05-01 09:08:07");
  // The level is matched without its surrounding blanks but handed back as it was given.
  json r = test_start(col, "単語", "登録No順", "ぜんぶ", "", " 5 ");
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["kind"], "単語");
  EXPECT_EQ(r["level"], " 5 ");
  ASSERT_EQ(r["rows"].size(), 1u);
  EXPECT_EQ(r["rows"][0]["last_result"], "忘れてた");
  // The time is cut to the minute for display; the stored record has seconds.
  EXPECT_EQ(r["rows"][0]["last_at"], "2026-05-02 10:11");
  EXPECT_EQ(r["rows"][0]["no"], 1);
  // The card has no example sentence, so a 例文 quiz is empty even with no filter set.
  json ex = test_start(col, "例文", "登録No順", "ぜんぶ", "", "")["rows"];
  EXPECT_TRUE(ex.empty());
}

}  // namespace
}  // namespace lexo::testing

namespace lexo::testing {
namespace {

// Today's reviews: due cards only, the faintest first, with the schedule in every row.
class ReviewSelect : public StudyTest {
 protected:
  // Noon on 03-10 is the day the expected values are worked out for. The variable belongs to the
  // whole process, so TearDown has to remove it or it would reach tests that run later.
  void SetUp() override { setenv("MIRULEN_NOW", "2026-03-10 12:00:00", 1); }
  void TearDown() override { unsetenv("MIRULEN_NOW"); }

  std::vector<std::string> picked_due(const json& kind, const json& order) {
    std::vector<std::string> out;
    const json result = test_start(col, kind, order, "復習", 0, "");
    for (const auto& r : result["rows"]) out.push_back(r["reg_no"]);
    return out;
  }
};

TEST_F(ReviewSelect, DueCardsByFadingRecallWithDueAtAndRecall) {
  card("A");  // Good on 03-01, due 03-03: long overdue
  card("B");  // Good on 03-09, due 03-11: not yet
  card("C");  // Again on 03-09, due 03-10: due today
  card("D");  // never tested
  card("E");  // Again on 03-09 as well: same recall as C, later in registration order
  record("A", 1, "単語", "覚えていた", "2026-03-01 12:00:00");
  record("B", 1, "単語", "覚えていた", "2026-03-09 12:00:00");
  record("C", 1, "単語", "忘れてた", "2026-03-09 12:00:00");
  record("E", 1, "単語", "初めて出会った", "2026-03-09 12:00:00");
  record("B", 1, "例文", "忘れてた", "2026-03-01 12:00:00");
  const json all = test_start(col, "単語", "忘れそうな順", "ぜんぶ", 0, "");
  std::vector<std::string> order;
  for (const auto& r : all["rows"]) order.push_back(r["reg_no"]);
  // C and E have the same recall and keep registration order between them. D has no recall to
  // compare and goes last.
  EXPECT_EQ(order, V({"C", "E", "A", "B", "D"}));  // recall 0.77, 0.77, 0.78, 0.95, none
  const json& a = all["rows"][2];
  EXPECT_EQ(a["due_at"], "2026-03-03 00:00:00");
  EXPECT_EQ(a["recall"], 0.78);  // (1 + F 9 / 2.3065)^-w20 = 0.7845, F = 0.9^(-1/w20) - 1
  // A card without a record keeps both keys, with an empty due day and a null recall, so that rows
  // have the same shape.
  EXPECT_EQ(all["rows"][4]["due_at"], "");
  EXPECT_TRUE(all["rows"][4]["recall"].is_null());
  auto keys = std::vector<std::string>();
  for (const auto& [k, v] : a.items()) keys.push_back(k);
  // The order of the keys is part of the check: the schedule comes after the last result.
  EXPECT_EQ(V(keys.end() - 4, keys.end()), V({"last_result", "last_at", "due_at", "recall"}));

  EXPECT_EQ(picked_due("単語", "登録No順"), V({"A", "C", "E"}));
  // The order goes by recall, not by days overdue: A is a week late but, at 0.78, still less faint
  // than C and E at 0.77.
  EXPECT_EQ(picked_due("単語", "忘れそうな順"), V({"C", "E", "A"}));
  // B's example record of 03-01 was a lapse and would be due by now, yet there is no sentence to
  // ask.
  EXPECT_EQ(picked_due("例文", "登録No順"), V({}));  // B has no example sentence
  EXPECT_EQ(picked_due("その他", "登録No順"), V({}));
  // The count cuts the three due cards to two.
  EXPECT_EQ(test_start(col, "単語", "忘れそうな順", "復習", 2, "")["count"], 2);
}

}  // namespace
}  // namespace lexo::testing
