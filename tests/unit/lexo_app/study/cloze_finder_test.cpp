/*
 * Checks that a headword is found in its example sentence, in whatever form it takes there, and
 * replaced by a blank. A helper joins the finding and the blanking into one text, which a table of
 * hand-picked sentences compares with the expected result. A second test runs the finder alone
 * over the seed cards and demands a minimum share of hits, so a change to the matching must hold
 * up both on the chosen forms and in bulk.
 */
#include "lexo_app/study/cloze_finder.h"

#include "seed_cards.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace lexo {
namespace {

std::string blanked(const char* word, const char* sentence, const char* note = "") {
  const auto span = find_cloze(word, sentence, note);
  return span ? blank_out(sentence, *span) : "<none>";
}

TEST(ClozeFinder, FormsOfTheWordInItsSentence) {
  struct Case {
    const char* word;
    const char* sentence;
    const char* note;
    const char* blanked;
  };
  // The blank covers the whole inflected form, and for a phrase everything from its first word to
  // its last. In the phrase cases "an" may be missing from the sentence, "one's" may appear as
  // "its", and "be" as "is". An irregular form such as "went" is taken from the note, but only if
  // the note speaks of forms.
  const Case cases[] = {
      {"apple", "Apples are red.", "", "____ are red."},  // at the start, capitalised
      {"watch", "She watches TV.", "", "She ____ TV."},
      {"study", "She studies English.", "", "She ____ English."},
      {"study", "She studied English.", "", "She ____ English."},
      {"easy", "It was easier than I thought.", "", "It was ____ than I thought."},
      {"occur", "The accident occurred at night.", "", "The accident ____ at night."},
      {"run", "He is running.", "", "He is ____."},
      {"cope", "She's coping well.", "", "She's ____ well."},  // a dropped e; the contraction stays
      {"die", "The plant is dying.", "", "The plant is ____."},
      {"panic", "They panicked.", "", "They ____."},
      {"leaf", "The leaves fell.", "", "The ____ fell."},
      {"crisis", "Two crises came.", "", "Two ____ came."},
      {"cat", "The catch was good, my cat said.", "", "The catch was good, my ____ said."},  // a whole word only
      {"be", "They were late.", "", "They ____ late."},
      {"have", "She has a dog.", "", "She ____ a dog."},
      {"do", "He did his best.", "", "He ____ his best."},
      {"go", "I went to the zoo.", "過去形 went、過去分詞 gone と形が大きく変わる。", "I ____ to the zoo."},
      {"forbid", "They forbade it.", "活用は forbid-forbade-forbidden。", "They ____ it."},
      {"go", "I went to the zoo.", "went という語もある。", "<none>"},  // the note must speak of forms
      {"find out", "I found out that it was closed.", "found は find の過去形。", "I ____ that it was closed."},
      {"depend on", "The price depends on the size.", "", "The price ____ the size."},
      {"be made up of", "The team is made up of ten people.", "", "The team ____ ten people."},
      {"rest on one's laurels", "The team cannot rest on its laurels.", "", "The team cannot ____."},
      {"an Achilles' heel", "It is the team's Achilles' heel.", "", "It is the team's ____."},
      {"look forward to", "I'm looking at it.", "", "<none>"},
      {"well-known", "She is a well-known singer.", "", "She is a ____ singer."},
      {"apple", "", "", "<none>"},
      {"", "Apples are red.", "", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " / " + c.sentence);
    EXPECT_EQ(blanked(c.word, c.sentence, c.note), c.blanked);
  }
}

TEST(ClozeFinder, BlanksNearlyEverySeedSentence) {
  const auto& cards = testing::seed_cards();
  // Pins the size of the seed set, since the share below would mean little if only a few cards had
  // loaded.
  ASSERT_EQ(cards.size(), 2000u);
  size_t found = 0;
  for (const Card& c : cards)
    if (find_cloze(c.word, c.ex_en, c.note))
      ++found;
    else
      std::printf("not blanked: %s | %s\n", c.word.c_str(), c.ex_en.c_str());
  // Both counts are converted first; dividing them as integers would give 0 for anything short of
  // a full score.
  const double share = static_cast<double>(found) / static_cast<double>(cards.size());
  std::printf("cloze finder: %zu of %zu seed sentences blanked (%.2f %%)\n", found, cards.size(), share * 100);
  // Up to 100 of the 2000 sentences may be missed. The misses are printed and do not fail the test
  // one by one, so a drop can be traced to its cards.
  EXPECT_GE(share, 0.95);
}

}  // namespace
}  // namespace lexo
