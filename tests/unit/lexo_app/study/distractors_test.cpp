#include "lexo_app/study/distractors.h"

#include "core/text.h"
#include "seed_cards.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <set>

namespace lexo {
namespace {

TEST(Distractors, MeaningWordsAndTheirOverlap) {
  EXPECT_EQ(meaning_words("～といっしょに、～を使って"), (std::vector<std::string>{"といっしょに", "を使って"}));
  EXPECT_EQ(meaning_words("起こる、（考えが）浮かぶ"), (std::vector<std::string>{"起こる", "浮かぶ"}));
  EXPECT_EQ(meaning_words("本 / 帳簿・台帳"), (std::vector<std::string>{"本", "帳簿", "台帳"}));
  EXPECT_EQ(meaning_words(""), std::vector<std::string>{});
  struct Case {
    const char* a;
    const char* b;
    bool overlap;
  };
  const Case cases[] = {
      {"起こる、生じる", "生じる", true},
      {"受け身の、消極的な", "消極的", true},  // one sense inside another
      {"本", "本物の", false},                 // a single letter inside another is not shared
      {"本", "本", true},
      {"りんご", "みかん", false},
      {"（規則を）無視する", "（人を）無視する", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(meanings_overlap(c.a, c.b), c.overlap);
    EXPECT_EQ(meanings_overlap(c.b, c.a), c.overlap);
  }
}

// Senses compared the plain way, apart from the code's own splitting: an equal sense would be
// a second right answer.
std::set<std::string> plain_senses(const std::string& ja) {
  std::set<std::string> out;
  std::string s = core::replace_all(ja, "、", ",");
  for (size_t start = 0, comma; start <= s.size(); start = comma + 1) {
    comma = s.find(',', start);
    if (comma == std::string::npos) comma = s.size();
    std::string sense = core::trim(s.substr(start, comma - start));
    if (!sense.empty()) out.insert(sense);
  }
  return out;
}

TEST(Distractors, OneRightAnswerForEverySeedCard) {
  const auto& cards = testing::seed_cards();
  ASSERT_EQ(cards.size(), 2000u);
  const ChoicePool pool(cards);
  std::array<int, 4> answers{};
  size_t same_pos = 0, near_level = 0;
  for (size_t i = 0; i < cards.size(); ++i) {
    const Card& right = cards[i];
    SCOPED_TRACE(right.reg_no + " " + right.word);
    const auto choices = pool.pick(i);
    ASSERT_TRUE(choices);
    ASSERT_GE(choices->answer, 0);
    ASSERT_LT(choices->answer, 4);
    ++answers[choices->answer];
    EXPECT_EQ(choices->options[choices->answer], i);
    std::set<std::string> words, meanings;
    const auto right_senses = plain_senses(right.ja);
    for (int k = 0; k < 4; ++k) {
      const Card& option = cards[choices->options[k]];
      words.insert(core::to_lower(option.word));
      meanings.insert(option.ja);
      if (k == choices->answer) continue;
      EXPECT_NE(core::to_lower(option.word), core::to_lower(right.word));
      for (const auto& sense : plain_senses(option.ja)) EXPECT_FALSE(right_senses.count(sense)) << option.ja;
      EXPECT_FALSE(meanings_overlap(option.ja, right.ja)) << option.ja;
      same_pos += option.pos == right.pos;
      near_level += std::abs(std::stoi(option.level) - std::stoi(right.level)) <= 1;
    }
    EXPECT_EQ(words.size(), 4u);
    EXPECT_EQ(meanings.size(), 4u);
    EXPECT_EQ(pool.pick(i)->options, choices->options);  // the same question every time
  }
  // The right option moves around, and the wrong ones come from the card's neighbourhood.
  for (int n : answers) EXPECT_GT(n, 350);
  EXPECT_GT(same_pos, 3 * cards.size() * 95 / 100);
  EXPECT_GT(near_level, 3 * cards.size() * 90 / 100);
}

TEST(Distractors, WidensTheSearchAndRefusesWhenNothingFits) {
  std::vector<Card> cards(4);
  const char* words[] = {"run", "apple", "quickly", "blue"};
  const char* pos[] = {"動詞", "名詞", "副詞", "形容詞"};
  const char* ja[] = {"走る", "りんご", "すばやく", "青い"};
  for (size_t i = 0; i < 4; ++i) {
    cards[i].reg_no = "E" + std::to_string(i);
    cards[i].word = words[i], cards[i].pos = pos[i], cards[i].ja = ja[i], cards[i].level = std::to_string(i * 5 + 1);
  }
  auto choices = ChoicePool(cards).pick(0);
  ASSERT_TRUE(choices);  // no other verb and no near level: any card will do
  EXPECT_EQ(std::set<size_t>(choices->options.begin(), choices->options.end()).size(), 4u);

  cards[3].word = "Run";  // the same English word
  EXPECT_FALSE(ChoicePool(cards).pick(0));
  cards[3].word = "blue";
  cards[2].ja = "走る、急ぐ";  // a meaning sharing a word
  EXPECT_FALSE(ChoicePool(cards).pick(0));
  cards[2].ja = "";  // no meaning to offer
  EXPECT_FALSE(ChoicePool(cards).pick(0));
}

}  // namespace
}  // namespace lexo
