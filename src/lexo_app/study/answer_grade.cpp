/*
 * Picks one of four levels from the answer's flags; the first matching test decides.
 */
#include "lexo_app/study/answer_grade.h"

#include "lexo_app/store/db.h"

namespace lexo {

std::string propose_grade(const CheckedAnswer& a) {
  if (a.correct && a.helps <= 0) return LEVELS[0];
  if (a.correct || a.near) return LEVELS[1];
  return a.tested_before ? LEVELS[3] : LEVELS[2];
}

}  // namespace lexo
