/*
 * Checks the ways of asking a card beyond grading oneself: four choices, spelling, filling a gap
 * and dictation. A small set of cards is built so that each one lacks or has something a mode
 * depends on, such as an example, a meaning or a findable word form. The tests follow a question
 * from the choice of cards through the prompt and the grading to the log and the remembered mode.
 * Grading only proposes a grade; test_answer is what records one, and the history it leaves can
 * change a later proposal.
 */
#include "lexo_app/study/quiz_modes.h"

#include "lexo_app/study/prefs.h"
#include "lexo_app/study/quiz_records.h"
#include "lexo_app/study/quiz_select.h"
#include "study_fixture.h"

#include <set>

namespace lexo::testing {
namespace {

class QuizModes : public StudyTest {
 protected:
  void full_card(const std::string& reg_no, const std::string& word, const std::string& pos, const std::string& ja,
                 const std::string& ex_en = "", const std::string& note = "") {
    auto db = col.connect();
    auto st = db.prepare(
        "INSERT INTO words(reg_no, branch_no, level, word, pos, ja, ex_en, ex_ja, note) "
        "VALUES(?, 1, '1', ?, ?, ?, ?, ?, ?)");
    // The translation is filled only where there is an example, so a card without one has both
    // fields empty.
    st.bind_all(reg_no, word, pos, ja, ex_en, ex_en.empty() ? "" : "訳: " + word, note).run();
  }
  void five_cards() {
    full_card("E1", "apple", "名詞", "りんご", "I have two apples.");
    // The sentence holds the past form and not go itself; the note is where this card names that
    // form.
    full_card("E2", "go", "動詞", "行く", "I went home.", "過去形は went。");
    full_card("E3", "house", "名詞", "家", "They live in a big house.");
    full_card("E4", "river", "名詞", "川", "The river is wide.");
    // The one card of the five without an example, for the modes that need a sentence.
    full_card("E5", "tiger", "名詞", "トラ", "");
  }
};

TEST_F(QuizModes, ChoicesInBothDirections) {
  full_card("E1", "apple", "名詞", "りんご");
  full_card("E2", "book", "名詞", "本");
  full_card("E3", "dog", "名詞", "犬");
  // Three cards cannot fill four options, so the question is refused until the fourth card is
  // added.
  EXPECT_EQ(quiz_choices(col, "E1", 1, "英→和"), json({{"ok", false}, {"message", "4択には4語以上が必要です"}}));
  full_card("E4", "cat", "名詞", "ねこ");
  const json en = quiz_choices(col, "E1", 1, "英→和");
  ASSERT_EQ(en["ok"], true);
  EXPECT_EQ(en["prompt"], "apple");
  // Compared as a set, because the order of the options is not promised. The answer index is what
  // ties the right one to its place.
  EXPECT_EQ(std::set<std::string>(en["options"].begin(), en["options"].end()),
            (std::set<std::string>{"りんご", "本", "犬", "ねこ"}));
  EXPECT_EQ(en["options"][en["answer"].get<int>()], "りんご");
  const json ja = quiz_choices(col, "E1", "", "和→英");
  EXPECT_EQ(ja["prompt"], "りんご");
  // The right option keeps its place in both directions, so the index does not depend on which
  // side is asked.
  EXPECT_EQ(ja["answer"], en["answer"]);
  EXPECT_EQ(ja["options"][ja["answer"].get<int>()], "apple");
  EXPECT_EQ(quiz_choices(col, "E9", 1, "")["message"], "その単語は見つかりません");
}

TEST_F(QuizModes, ClozeSentenceOrWhyNot) {
  five_cards();
  EXPECT_EQ(quiz_cloze(col, "E2", 1),
            json({{"ok", true}, {"sentence", "I ____ home."}, {"expected", "went"}, {"translation", "訳: go"}}));
  EXPECT_EQ(quiz_cloze(col, "E5", 1), json({{"ok", false}, {"message", "この単語には例文がありません"}}));
  full_card("E6", "swim", "動詞", "泳ぐ", "She swam across.");
  // Unlike went above, nothing on this card links swam to swim, so the gap cannot be placed and
  // the reply says why.
  EXPECT_EQ(quiz_cloze(col, "E6", 1), json({{"ok", false}, {"message", "例文の中に「swim」の形が見つかりません"}}));
}

TEST_F(QuizModes, GradingTable) {
  five_cards();
  // This one record decides between two grades for a wrong answer: home for house gives 忘れてた under
  // 単語, where the card was tested before, but 初めて出会った under 例文, where it was not.
  record("E3", 1, "単語", "覚えていた", "2026-01-01 00:00:00");  // house was tested as a word before
  struct Case {
    const char* reg_no;
    const char* kind;
    const char* mode;
    json typed;
    int helps;
    const char* grade;
    bool correct;
    const char* expected;
  };
  // A right answer without help gets the best grade, and help lowers it to 思い出した. A near miss gets
  // 思い出した too, but with correct false: rivr lacks one letter of river, while home is two edits
  // from house and counts as wrong. Case does not matter, nor does the missing full stop in
  // dictation, where one wrong word is still a miss.
  const Case cases[] = {
      {"E1", "単語", "つづり", "Apple", 0, "覚えていた", true, "apple"},
      {"E1", "単語", "つづり", "apple", 1, "思い出した", true, "apple"},   // after a hint
      {"E3", "単語", "つづり", "houze", 0, "思い出した", false, "house"},  // one letter off, five letters
      {"E4", "単語", "つづり", "rivr", 0, "思い出した", false, "river"},
      {"E4", "単語", "つづり", "lake", 0, "初めて出会った", false, "river"},
      {"E3", "単語", "つづり", "hose", 2, "思い出した", false, "house"},
      {"E3", "単語", "つづり", "home", 0, "忘れてた", false, "house"},
      {"E3", "例文", "つづり", "home", 0, "初めて出会った", false, "house"},  // never tested in this kind
      {"E2", "単語", "穴埋め", "went", 0, "覚えていた", true, "went"},
      {"E2", "単語", "穴埋め", "go", 0, "初めて出会った", false, "went"},
      {"E1", "例文", "聞き取り", "i have two apples", 0, "覚えていた", true, "I have two apples."},
      {"E1", "例文", "聞き取り", "I have two apples", 2, "思い出した", true, "I have two apples."},  // replays
      {"E1", "例文", "聞き取り", "I have to apples", 0, "初めて出会った", false, "I have two apples."},
      {"E3", "単語", "聞き取り", "house", 0, "覚えていた", true, "house"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reg_no) + " " + c.kind + " " + c.mode + " " + c.typed.dump());
    // Grading leaves no record behind: E4 is graded for rivr first, and lake after it still counts
    // as a word never tested.
    const json got = quiz_grade(col, c.reg_no, 1, c.kind, c.mode, c.typed, c.helps);
    ASSERT_EQ(got["ok"], true) << got.dump();
    EXPECT_EQ(got["grade"], c.grade);
    EXPECT_EQ(got["correct"], c.correct);
    EXPECT_EQ(got["expected"], c.expected);
    // The marks cut the typed text into pieces; joined again they must give it back unchanged,
    // blanks included.
    std::string joined;
    for (const auto& m : got["marks"]) joined += m["text"].get<std::string>();
    EXPECT_EQ(joined, c.typed.get<std::string>());
  }
}

TEST_F(QuizModes, FourChoiceGradesTheChosenIndex) {
  five_cards();
  // Only the index is handed to the grading, so the options must fall in the same order there as
  // in this call, or the right choice would be marked wrong.
  const int answer = quiz_choices(col, "E4", 1, "")["answer"];
  const json right = quiz_grade(col, "E4", 1, "単語", "4択", answer, 0);
  EXPECT_EQ(right["grade"], "覚えていた");
  EXPECT_EQ(right["correct"], true);
  EXPECT_EQ(right["expected"], "川");
  // The modulo keeps the first wrong index within 0 to 3. Text, null and an index past the options
  // are graded as wrong answers and not refused.
  for (const json& wrong : {json((answer + 1) % 4), json("x"), json(nullptr), json(7)}) {
    SCOPED_TRACE(wrong.dump());
    const json got = quiz_grade(col, "E4", 1, "単語", "4択", wrong, 0);
    EXPECT_EQ(got["grade"], "初めて出会った");
    EXPECT_EQ(got["correct"], false);
  }
}

TEST_F(QuizModes, RefusalsOfGrading) {
  five_cards();
  EXPECT_EQ(quiz_grade(col, "E1", 1, "単語", "", "apple", 0)["ok"], false);      // self-graded
  EXPECT_EQ(quiz_grade(col, "E1", 1, "単語", "ほか", "apple", 0)["ok"], false);  // unknown is self-graded
  // Grading refuses for the same reason, and in the same words, as quiz_cloze does when the
  // question is asked.
  EXPECT_EQ(quiz_grade(col, "E5", 1, "単語", "穴埋め", "tiger", 0)["message"], "この単語には例文がありません");
  EXPECT_EQ(quiz_grade(col, "E9", 1, "単語", "つづり", "x", 0)["message"], "その単語は見つかりません");
}

TEST_F(QuizModes, SetUpLeavesOutWhatAModeCannotAsk) {
  five_cards();
  full_card("E6", "swim", "動詞", "泳ぐ", "She swam across.");  // no findable form
  full_card("E7", "nothing", "名詞", "", "There is nothing.");  // no meaning
  struct Case {
    const char* kind;
    const char* mode;
    size_t count;
    json left_out, no_form;
  };
  // Of the seven cards, E7 drops out of four choices and spelling for want of a meaning. The gap
  // mode loses E5, which has no example, and E6, whose form is not found, so left_out is 2 and
  // no_form 1. Under 例文 the pool is six without E5, which is not counted as left out.
  const Case cases[] = {
      {"単語", "", 7, nullptr, nullptr},   {"単語", "ほか", 7, nullptr, nullptr}, {"単語", "4択", 6, 1, nullptr},
      {"単語", "つづり", 6, 1, nullptr},   {"単語", "穴埋め", 5, 2, 1},           {"単語", "聞き取り", 7, 0, nullptr},
      {"例文", "聞き取り", 6, 0, nullptr},  // the example test asks only cards with an example already
      {"例文", "4択", 5, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.mode);
    const json r = test_start(col, c.kind, "登録No順", "ぜんぶ", 0, "", c.mode);
    EXPECT_EQ(r["rows"].size(), c.count);
    // A missing key is read as null, so null in the table stands for a reply without that count,
    // and 0 for one that reports that no card was dropped.
    EXPECT_EQ(r.value("left_out", json(nullptr)), c.left_out);
    EXPECT_EQ(r.value("no_form", json(nullptr)), c.no_form);
  }
}

TEST_F(QuizModes, RecordsAndLogByMode) {
  five_cards();
  // Of the five answers, two count as self-graded: the first, which names no mode, and the last,
  // whose mode is unknown.
  test_answer(col, "E1", 1, "単語", "覚えていた");
  test_answer(col, "E1", 1, "単語", "思い出した", "つづり");
  test_answer(col, "E2", 1, "単語", "忘れてた", "つづり");
  test_answer(col, "E3", 1, "単語", "初めて出会った", "4択");
  test_answer(col, "E4", 1, "例文", "覚えていた", "知らない答え方");  // kept as self-graded
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tests WHERE mode = ''"), 2);

  const json all = test_log(col, "", "", "", 0);
  EXPECT_EQ(all["total"], 5);
  // 覚えていた and 思い出した count as right, the other two grades do not. Spelling therefore has one right
  // of two, from 思い出した and 忘れてた.
  EXPECT_EQ(all["by_mode"], json::parse(R"([{"mode": "", "count": 2, "right": 2},
                                            {"mode": "4択", "count": 1, "right": 0},
                                            {"mode": "つづり", "count": 2, "right": 1}])"));
  const json spelling = test_log(col, "", "", "", 0, "つづり");
  EXPECT_EQ(spelling["total"], 2);
  ASSERT_EQ(spelling["rows"].size(), 2u);
  for (const auto& row : spelling["rows"]) EXPECT_EQ(row["mode"], "つづり");
  EXPECT_EQ(spelling["by_mode"], all["by_mode"]);  // every mode of the period, whatever the rows show
  // An empty mode is a filter of its own and selects the two self-graded answers; leaving the
  // argument out, as in the first call, selects all five.
  EXPECT_EQ(test_log(col, "", "", "", 0, "")["total"], 2);
  EXPECT_EQ(test_log(col, "単語", "", "", 0, "")["total"], 1);
  // The kind, unlike the mode, does narrow the summary: only the one 例文 answer is left in it.
  EXPECT_EQ(test_log(col, "例文", "", "", 0)["by_mode"], json::parse(R"([{"mode": "", "count": 1, "right": 1}])"));
}

TEST_F(QuizModes, PreferencesRememberTheMode) {
  save_test_pref(col, "単語", "ランダム", "ぜんぶ", "10", "", "つづり");
  save_test_pref(col, "例文", "登録No順", "ぜんぶ", "", "", "知らない");
  EXPECT_EQ(test_pref(col, "単語"),
            json({{"order", "ランダム"}, {"pick", "ぜんぶ"}, {"count", "10"}, {"level", ""}, {"mode", "つづり"}}));
  // An unknown mode is dropped without an error, and the reply then has no mode key at all.
  EXPECT_FALSE(test_pref(col, "例文").contains("mode"));
  EXPECT_EQ(bootstrap(col)["test_pref"]["単語"]["mode"], "つづり");
  // The value ends after the fourth field, with three tabs and no mode behind them.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM settings WHERE value = '登録No順\tぜんぶ\t\t'"), 1);  // as before
}

}  // namespace
}  // namespace lexo::testing
