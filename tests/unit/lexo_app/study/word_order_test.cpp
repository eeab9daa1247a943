/*
 * Checks the order, paging and counts that list_words gives for a search. SetUp stores eight
 * cards, seven of which match "river" in some field, and both tests compare the returned
 * registration numbers, in sequence, with lists written by hand. One test varies the search text
 * and the order value, the other the limit and the offset. StudyTest gives each test a new
 * collection, so these eight cards are its whole content.
 */
#include "lexo_app/study/words.h"

#include "study_fixture.h"

namespace lexo::testing {
namespace {

// Cards whose headwords hold "river" in every way, and two that mention it elsewhere.
class WordOrder : public StudyTest {
 protected:
  using V = std::vector<std::string>;

  void SetUp() override {
    card("E001", 1, "water");
    card("E002", 1, "fish", "", "Fish swim in the river.");
    card("E003", 1, "riverbank");
    card("E004", 1, "river");
    card("E005", 1, "downriver");
    card("E006", 1, "RIVER");
    card("E007", 1, "cat");
    card("E008", 1, "Rivers");
    // card() cannot set the en column, so SQL does; E001 then matches through its meaning alone,
    // as its headword is "water".
    col.connect().exec("UPDATE words SET en = 'what flows in a River' WHERE reg_no = 'E001'");
  }

  V listed(const json& q, const json& order, const json& limit = 0, const json& offset = 0) {
    const json result = list_words(col, q, "", limit, "", order, offset);
    V out;
    for (const auto& r : result["rows"]) out.push_back(r["reg_no"]);
    return out;
  }
};

TEST_F(WordOrder, RelevanceOrderPutsTheHeadwordFirst) {
  // All but E007, in registration order: the result when the order value is empty, null or
  // unknown.
  const V registration = {"E001", "E002", "E003", "E004", "E005", "E006", "E008"};
  // The ranking is equal headwords in any case (E004, E006), headwords that begin with the text
  // (E003, E008), headwords that contain it (E005), then matches in other fields (E001, E002).
  // Ties go by registration number. Blanks around the text are dropped, the ideographic space
  // included.
  const std::vector<std::tuple<json, json, V>> cases = {
      {"river", "関連順", {"E004", "E006", "E003", "E008", "E005", "E001", "E002"}},
      {" RIVER\u3000", "関連順", {"E004", "E006", "E003", "E008", "E005", "E001", "E002"}},
      {"rivers", "関連順", {"E008"}},
      {"river", "", registration},
      {"river", "なにか", registration},
      {"river", nullptr, registration},
      {"", "関連順", {"E001", "E002", "E003", "E004", "E005", "E006", "E007", "E008"}},
  };
  for (const auto& [q, order, expected] : cases) {
    SCOPED_TRACE(q.dump() + " " + order.dump());
    EXPECT_EQ(listed(q, order), expected);
  }
}

TEST_F(WordOrder, TotalAndOffsetPageThroughEveryMatch) {
  record("E008", 1, "単語", "忘れてた", "2026-01-02 10:00:00");
  struct Case {
    json q, limit, offset;
    V rows;
    int64_t first_no, total;
    bool cut;
  };
  // first_no counts from 1 over all matches, so offset 2 starts at 3. cut tells whether matches
  // remain after the page: 2 + 2 is below 7, but 6 + 1 reaches it. Limit 0 runs to the end, a
  // negative offset counts as 0, and an offset past the end still reports the total.
  const std::vector<Case> cases = {
      {"river", 2, 0, {"E004", "E006"}, 1, 7, true},
      {"river", 2, 2, {"E003", "E008"}, 3, 7, true},
      {"river", 2, 6, {"E002"}, 7, 7, false},
      {"river", 0, 5, {"E001", "E002"}, 6, 7, false},
      {"river", 2, 10, {}, 0, 7, false},
      {"river", 3, -4, {"E004", "E006", "E003"}, 1, 7, true},
      {"", 2, 6, {"E007", "E008"}, 7, 8, false},
      {"", 1, 0, {"E001"}, 1, 8, true},
      {"nothing", 5, 0, {}, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.q.dump() + " limit " + c.limit.dump() + " offset " + c.offset.dump());
    const json result = list_words(col, c.q, "", c.limit, "", "関連順", c.offset);
    V rows;
    for (const auto& r : result["rows"]) rows.push_back(r["reg_no"]);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(result["total"], c.total);
    EXPECT_EQ(result["cut"], c.cut);
    // A page without rows has no row 0 to look at.
    if (!rows.empty()) {
      EXPECT_EQ(result["rows"][0]["no"], c.first_no);
    }
    for (const auto& r : result["rows"])
      EXPECT_EQ(r["last_word"], r["reg_no"] == "E008" ? "忘れてた" : "") << r["reg_no"];
  }
}

}  // namespace
}  // namespace lexo::testing
