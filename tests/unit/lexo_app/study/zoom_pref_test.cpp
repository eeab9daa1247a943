/*
 * Checks that save_zoom rounds a level to a tenth, accepts 0.5 to 2.0 and answers with a message,
 * and that stored_zoom gives back what was kept. A stored value that is missing or unusable reads
 * as 1.0.
 */
#include "lexo_app/study/zoom_pref.h"

#include "study_fixture.h"

namespace lexo::testing {
namespace {

using ZoomPref = StudyTest;

TEST_F(ZoomPref, LevelsAreSteppedAndKeptOrRefused) {
  struct Case {
    json level;
    bool ok;
    double stored;  // what the next start reads
    std::string message;
  };
  const std::string refused = "表示の大きさは 50〜200 % で指定してください";
  // The cases share one collection and depend on their order: the refused ones expect the 2.0 left
  // by the case before them. Rounding comes before the range check, so 2.04 is accepted as 2.0
  // while 2.1 is refused.
  const std::vector<Case> cases = {
      {1.5, true, 1.5, "表示の大きさを 150 % にしました"},
      {1.23, true, 1.2, "表示の大きさを 120 % にしました"},
      {"0.5", true, 0.5, "表示の大きさを 50 % にしました"},
      {2.04, true, 2.0, "表示の大きさを 200 % にしました"},
      {0.4, false, 2.0, refused},
      {2.1, false, 2.0, refused},
      {"1.5x", false, 2.0, refused},
      {"", false, 2.0, refused},
      {true, false, 2.0, refused},
      {nullptr, false, 2.0, refused},
      {json::array({1.5}), false, 2.0, refused},
      {1, true, 1.0, "表示の大きさを 100 % にしました"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level.dump());
    json r = save_zoom(col, c.level);
    EXPECT_EQ(r["ok"], c.ok);
    EXPECT_EQ(r["message"], c.message);
    EXPECT_EQ(r.contains("zoom"), c.ok);
    EXPECT_DOUBLE_EQ(stored_zoom(col), c.stored);
  }
}

TEST_F(ZoomPref, NothingOrSomethingElseStoredReadsAsFullSize) {
  EXPECT_DOUBLE_EQ(stored_zoom(col), 1.0);
  // save_zoom would not store these, so they are written straight to the preference: text, numbers
  // outside the range, and "nan", which number parsing can accept.
  for (const char* stored : {"abc", "5", "0.1", "nan"}) {
    SCOPED_TRACE(stored);
    {
      auto db = col.connect();
      set_pref(db, "zoom", stored, col.now_text());
    }
    EXPECT_DOUBLE_EQ(stored_zoom(col), 1.0);
  }
}

}  // namespace
}  // namespace lexo::testing
