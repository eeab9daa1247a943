/*
 * Checks the hint shown beside each grade button against what answering with that grade then does
 * to the card. The fixture's card and record helpers fill the database, and a second Collection
 * with a fixed clock computes the hints, so the expected days do not depend on when the test runs.
 * The text function is tested first from a plain table, then the hints for a new card, for one
 * with a history, and for a card that is not there.
 */
#include "lexo_app/study/grade_hints.h"

#include "lexo_app/study/quiz_records.h"
#include "lexo_app/study/words.h"
#include "study_fixture.h"

#include <ctime>

namespace lexo::testing {
namespace {

TEST(ComeBackText, DaysMonthsYearsAndTheSession) {
  const std::vector<std::tuple<bool, int64_t, std::string>> cases = {
      {true, 5, "10分後"},    {true, 400, "10分後"},   {false, 0, "1日後"},       {false, 1, "1日後"},
      {false, 3, "3日後"},    {false, 30, "30日後"},   {false, 31, "1か月後"},    {false, 45, "1か月後"},
      {false, 46, "2か月後"}, {false, 200, "7か月後"}, {false, 365, "12か月後"},  {false, 366, "1年後"},
      {false, 547, "1年後"},  {false, 548, "2年後"},   {false, 36500, "100年後"},
  };
  for (const auto& [relearns, days, expected] : cases) {
    SCOPED_TRACE(std::to_string(days));
    EXPECT_EQ(come_back_text(relearns, days), expected);
  }
}

class GradeHints : public StudyTest {
 protected:
  // The lambda reads now_ at each call, so a test that changed now_ would move the clock of a
  // Collection already built.
  StudySettings clocked() {
    StudySettings s = default_settings(dir.path());
    s.clock = [this] { return now_; };
    return s;
  }

  std::vector<std::string> texts(const json& reply) {
    std::vector<std::string> out;
    for (const auto& h : reply["hints"]) out.push_back(h["text"]);
    return out;
  }

  // Declared before moved, because members are initialised in this order and the clock given to
  // moved reads now_.
  std::time_t now_ = *core::parse_local("2026-03-10 12:00:00");
  Collection moved{dir.path() / "lexo.db", clocked()};
};

TEST_F(GradeHints, FourGradesInButtonOrderFromTheCardsHistory) {
  const int64_t id = card("E001");
  const json fresh = grade_hints(moved, "E001", 1, "単語");
  ASSERT_EQ(fresh["ok"], true);
  std::vector<std::string> grades;
  for (const auto& h : fresh["hints"]) grades.push_back(h["result"]);
  EXPECT_EQ(grades, (std::vector<std::string>{"覚えていた", "思い出した", "初めて出会った", "忘れてた"}));
  EXPECT_EQ(fresh["hints"][2]["text"], "10分後");
  EXPECT_EQ(fresh["hints"][3]["text"], "10分後");

  // A card remembered for months comes back much later than a new one, and an example-sentence
  // history says nothing about the word test.
  for (const char* at : {"2025-09-01 10:00:00", "2025-09-05 10:00:00", "2025-10-01 10:00:00", "2026-01-10 10:00:00"})
    record("E001", 1, "単語", "覚えていた", at);
  const json known = grade_hints(moved, "E001", 1, "単語");
  EXPECT_EQ(texts(known)[0].find("日後"), std::string::npos) << texts(known)[0];
  EXPECT_EQ(texts(known)[3], "10分後");
  // The word records must leave the 例文 hints as they were for the new card. The empty branch
  // number finds the same card as 1.
  EXPECT_EQ(texts(grade_hints(moved, "E001", "", "例文")), texts(fresh));

  // The hint is what the answer then does: the review day the answer sets is the hint's day.
  const std::string good = texts(fresh)[0];
  ASSERT_NE(good.find("日後"), std::string::npos) << good;
  // Answered as 例文, the kind without records, so the first hint of the new card still applies.
  test_answer(moved, "E001", 1, "例文", "覚えていた");
  const int64_t today = core::parse_civil("2026-03-10 12:00:00")->day;
  // std::stoi stops at the first non-digit, so it takes the number in front of 日後. The assertion
  // above makes sure the unit is days before that number is added to today.
  EXPECT_EQ(word_detail(moved, id)["row"]["due_ex"], core::civil_date(today + std::stoi(good)) + " 00:00:00");

  EXPECT_EQ(grade_hints(moved, "E999", 1, "単語"), json({{"ok", false}, {"message", "その単語は見つかりません"}}));
}

}  // namespace
}  // namespace lexo::testing
