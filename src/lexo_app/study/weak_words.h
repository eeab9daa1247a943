// 苦手 words: cards whose grades of both test kinds together hold at least four lapses.
#pragma once

#include "lexo_app/store/cards.h"
#include "lexo_app/store/latest_results.h"

#include <cstdint>

namespace lexo {

inline constexpr uint32_t WEAK_LAPSES = 4;

// The lapses of both kinds, from the card's results of each (nullptr for never graded).
uint32_t card_lapses(const Latest* word, const Latest* example);
uint32_t card_lapses(const LatestResults& latest, const Card& c);
inline bool is_weak(uint32_t lapses) { return lapses >= WEAK_LAPSES; }

}  // namespace lexo
