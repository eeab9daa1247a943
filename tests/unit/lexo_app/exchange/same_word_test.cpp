// Rows whose English word the catalogue already holds under another registration number:
// counted by the preview, added or passed over as the learner chooses, the preview's counts
// always the import's, and rows refused for other reasons staying refused.
#include "lexo_app/exchange/csv_import.h"
#include "lexo_app/exchange/csv_mapped.h"
#include "lexo_app/exchange/same_word.h"

#include "core/paths.h"
#include "study_fixture.h"

namespace lexo::testing {
namespace {

class SameWord : public StudyTest {
 protected:
  void SetUp() override {
    // apple under E1 (two branches), pear under E2, plum under both E3 and E4.
    card("E1", 1, "apple");
    card("E2", 1, "pear");
    card("E3", 1, "plum");
    card("E4", 1, "plum");
  }
  std::string file(const std::string& bytes) {
    auto p = dir.path() / "in.csv";
    core::write_file(p, bytes);
    return p.string();
  }
  // Each word's cards as "reg_no/branch_no", in registration order.
  json cards_of(const std::string& word) {
    auto db = col.connect();
    auto st = db.prepare("SELECT reg_no || '/' || branch_no FROM words WHERE word = ? ORDER BY id");
    st.bind_all(word);
    json out = json::array();
    while (st.step()) out.push_back(st.text(0));
    return out;
  }
  static json counts(const json& r) {
    return json{{"add", r["add"]}, {"update", r["update"]}, {"skip", r["skip"]}, {"bad", r["bad"].size()}};
  }
};

TEST_F(SameWord, CountedInThePreviewAndAddedOrPassedOverAsChosen) {
  const std::string rows =
      ",,apple\n"                            // no number: apple is E1's
      "E1,2,apple\n"                         // under its own number: not the same word elsewhere
      "E9,,pear\n"                           // pear is E2's
      "E2,1,pear\n"                          // E2 itself
      "E3,1,plum\n"                          // plum is E4's too
      ",,Apple\n"                            // compared exactly: another word
      "E8,99999999999999999999,apple\n"      // refused for its branch number, never counted
      + std::string(33, 'E') + ",1,pear\n";  // refused for its number, never counted
  struct Case {
    std::string name;
    bool own;  // our own format: a row without a number is refused
    bool add_same;
    json counts;
    int64_t same_word;
    json apple, pear;
  };
  const std::vector<Case> cases = {
      {"any shape, added",
       false,
       true,
       {{"add", 4}, {"update", 2}, {"skip", 0}, {"bad", 2}},
       3,
       {"E1/1", "E0010/1", "E1/2"},
       {"E2/1", "E9/1"}},
      {"any shape, passed over",
       false,
       false,
       {{"add", 2}, {"update", 1}, {"skip", 0}, {"bad", 2}},
       3,
       {"E1/1", "E1/2"},
       {"E2/1"}},
      {"own format, added",
       true,
       true,
       {{"add", 2}, {"update", 2}, {"skip", 0}, {"bad", 4}},
       2,
       {"E1/1", "E1/2"},
       {"E2/1", "E9/1"}},
      {"own format, passed over",
       true,
       false,
       {{"add", 1}, {"update", 1}, {"skip", 0}, {"bad", 4}},
       2,
       {"E1/1", "E1/2"},
       {"E2/1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto db = col.connect();
      db.exec("DELETE FROM words WHERE reg_no NOT IN ('E1', 'E2', 'E3', 'E4') OR branch_no <> 1");
      db.exec("UPDATE words SET word = 'plum' WHERE reg_no = 'E3'");
    }
    const std::string path = file("登録NO,枝番,英単語\n" + rows);
    const json mapping = c.own ? json() : json({"reg_no", "branch_no", "word"});
    json preview = preview_csv(col, path, mapping, true, nullptr, c.add_same);
    EXPECT_EQ(preview["own_format"], c.own);
    EXPECT_EQ(preview["same_word"], c.same_word);
    json imported = c.own ? import_csv(col, path, true, c.add_same)
                          : import_csv_mapped(col, path, mapping, true, nullptr, c.add_same);
    ASSERT_EQ(imported["ok"], true);
    EXPECT_EQ(counts(preview), c.counts);
    EXPECT_EQ(counts(imported), c.counts);
    EXPECT_EQ(imported.value("same_word", 0), c.add_same ? 0 : c.same_word);
    EXPECT_EQ(imported["message"].get<std::string>().find("同じ英単語がすでにある " + std::to_string(c.same_word) +
                                                          " 件は取り込みませんでした") != std::string::npos,
              !c.add_same);
    EXPECT_EQ(cards_of("apple"), c.apple);
    EXPECT_EQ(cards_of("pear"), c.pear);
    EXPECT_EQ(cards_of("plum"), json({"E3/1", "E4/1"}));
    // A row passed over takes no new number: Apple gets the first one then.
    if (!c.own) EXPECT_EQ(cards_of("Apple"), json({c.add_same ? "E0011/1" : "E0010/1"}));
  }
}

TEST_F(SameWord, LeftOutArgumentsAddAsTheImportAlwaysHas) {
  const std::string path = file("登録NO,英単語\nE7,apple\n");
  EXPECT_EQ(preview_csv(col, path, nullptr, true, nullptr)["same_word"], 1);
  EXPECT_EQ(import_csv(col, path, true, nullptr)["add"], 1);
  EXPECT_EQ(cards_of("apple"), json({"E1/1", "E7/1"}));
}

}  // namespace
}  // namespace lexo::testing
