/*
 * Settles clashes over branch numbers in one greedy pass over the sorted cards.
 */
#include "lexo_app/sync/card_placement.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace lexo {

std::unordered_map<std::string, CardKey> place_cards(std::vector<WantedKey> cards) {
  std::sort(cards.begin(), cards.end(), [](const WantedKey& a, const WantedKey& b) {
    return std::tie(a.key_clock, a.uid) < std::tie(b.key_clock, b.uid);
  });
  std::unordered_map<std::string, CardKey> places;
  places.reserve(cards.size());
  // The views point into the strings of `cards`, which must not change while this set is in use.
  std::set<std::pair<std::string_view, int64_t>> taken;
  for (const WantedKey& c : cards) {
    // Three cards asking for branch 1 of one number get 1, 2 and 3.
    int64_t branch = c.branch_no;
    while (!taken.emplace(c.reg_no, branch).second) ++branch;
    places.emplace(c.uid, CardKey{c.reg_no, branch});
  }
  return places;
}

}  // namespace lexo
