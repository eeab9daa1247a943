// 苦手 words: lapses counted from a card's history whether the catalogue read it whole or
// followed the answers one by one, the list filter and mark, the detail and the test pick.
#include "lexo_app/study/quiz_records.h"
#include "lexo_app/study/quiz_select.h"
#include "lexo_app/study/words.h"

#include "study_fixture.h"

#include "core/clock.h"

#include <vector>

namespace lexo::testing {
namespace {

using Grades = std::vector<std::string>;

class WeakWords : public StudyTest {
 protected:
  json detail(int64_t id) { return word_detail(col, id)["row"]; }

  std::vector<std::string> listed(const json& only) {
    std::vector<std::string> out;
    const json list = list_words(col, "", only, 0, "");
    for (const auto& r : list["rows"]) out.push_back(r["reg_no"]);
    return out;
  }

  std::vector<std::string> picked(const json& kind) {
    std::vector<std::string> out;
    const json test = test_start(col, kind, "登録No順", "苦手", 0, "");
    for (const auto& r : test["rows"]) out.push_back(r["reg_no"]);
    return out;
  }

  // Another connection's write: the catalogue reads every record again on its next call.
  void write_elsewhere() {
    auto db = col.connect();
    db.exec("UPDATE words SET note = note || '.'");
  }

  // The fixture's file on a clock a second further on every answer: answers of one second are
  // ordered by their random uids, not by the order they were given in.
  std::time_t now_ = *core::parse_local("2026-04-01 09:00:00");
  StudySettings ticking() {
    StudySettings s = default_settings(dir.path());
    s.clock = [this] { return now_++; };
    return s;
  }
  Collection col{dir.path() / "lexo.db", ticking()};
};

TEST_F(WeakWords, LapsesAreForgettingAfterASuccessInTheSameKind) {
  struct Case {
    const char* what;
    Grades word, example;
    int64_t lapses;
  };
  const std::vector<Case> cases = {
      {"success then 忘れてた", {"覚えていた", "忘れてた"}, {}, 1},
      {"忘れてた first is no lapse", {"忘れてた", "忘れてた", "思い出した"}, {}, 0},
      {"初めて出会った is neither", {"初めて出会った", "忘れてた", "覚えていた", "初めて出会った"}, {}, 0},
      {"every 忘れてた after the first success",
       {"忘れてた", "思い出した", "忘れてた", "初めて出会った", "忘れてた", "覚えていた", "忘れてた"},
       {},
       3},
      {"a success in the other kind does not count", {"忘れてた", "忘れてた"}, {"覚えていた"}, 0},
      {"unknown grades are no success", {"覚えた", "忘れてた"}, {}, 0},
      {"both kinds add up to 苦手",
       {"覚えていた", "忘れてた", "忘れてた"},
       {"思い出した", "忘れてた", "覚えていた", "忘れてた"},
       4},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string reg = "A" + std::to_string(++n);
    const int64_t id = card(reg, 1, "w", "", "An example.");
    // Followed one answer at a time by the loaded catalogue...
    list_words(col, "", "", 0, "");
    // The example sentence's grades first, so that a success there comes before the word's lapses.
    for (const auto& [kind, grades] : {std::pair{"例文", c.example}, std::pair{"単語", c.word}})
      for (const std::string& g : grades) {
        if (g == "覚えた")
          record(reg, 1, kind, g, "2026-03-01 10:00:00");
        else
          ASSERT_TRUE(test_answer(col, reg, 1, kind, g)["ok"]);
      }
    EXPECT_EQ(detail(id)["lapses"], c.lapses);
    // ...and read back whole from the newest record.
    write_elsewhere();
    const json row = detail(id);
    EXPECT_EQ(row["lapses"], c.lapses);
    EXPECT_EQ(row["weak"], c.lapses >= 4);
    const json listed_row = list_words(col, reg, "", 0, "")["rows"][0];
    EXPECT_EQ(listed_row["weak"], c.lapses >= 4);
  }
}

TEST_F(WeakWords, FilterMarkAndPickFollowAnswersAndUndo) {
  card("A", 1, "w", "", "An example.");
  card("B", 1, "w");
  card("C", 1, "w");
  const Grades three = {"覚えていた", "忘れてた", "忘れてた", "思い出した", "忘れてた"};
  for (const std::string& g : three) {
    test_answer(col, "A", 1, "単語", g);
    test_answer(col, "B", 1, "単語", g);
  }
  for (const std::string& g : {"覚えていた", "忘れてた", "忘れてた", "忘れてた", "忘れてた"})
    test_answer(col, "C", 1, "単語", g);
  EXPECT_EQ(listed("weak"), (std::vector<std::string>{"C"}));
  // A's fourth lapse comes from its example test, and the pick looks at both kinds whichever is asked.
  test_answer(col, "A", 1, "例文", "覚えていた");
  test_answer(col, "A", 1, "例文", "忘れてた");
  EXPECT_EQ(listed("weak"), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(picked("単語"), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(picked("例文"), (std::vector<std::string>{"A"}));  // B and C have no example sentence
  EXPECT_EQ(listed("checked"), std::vector<std::string>{});

  // Taking a lapse back takes the mark with it; clearing a kind drops its lapses.
  ASSERT_TRUE(test_undo(col, "A", 1, "例文")["ok"]);
  EXPECT_EQ(listed("weak"), (std::vector<std::string>{"C"}));
  clear_tests(col, "単語");
  EXPECT_EQ(listed("weak"), std::vector<std::string>{});
  EXPECT_EQ(picked("単語"), std::vector<std::string>{});
}

}  // namespace
}  // namespace lexo::testing
