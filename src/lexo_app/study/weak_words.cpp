// The lapses of a card's two test kinds added up.
#include "lexo_app/study/weak_words.h"

#include "lexo_app/store/db.h"

namespace lexo {

uint32_t card_lapses(const Latest* word, const Latest* example) {
  return (word ? word->lapses.count : 0) + (example ? example->lapses.count : 0);
}

uint32_t card_lapses(const LatestResults& latest, const Card& c) {
  return card_lapses(latest.find(c.reg_no, c.branch_no, KIND_WORD), latest.find(c.reg_no, c.branch_no, KIND_EXAMPLE));
}

}  // namespace lexo
