#include "lexo_app/sync/card_placement.h"

#include "lexo_app/study/editing.h"

#include <algorithm>
#include <tuple>
#include <unordered_set>

namespace lexo {

std::unordered_map<std::string, CardKey> place_cards(std::vector<WantedKey> cards) {
  std::sort(cards.begin(), cards.end(), [](const WantedKey& a, const WantedKey& b) {
    return std::tie(a.reg_no, a.branch_no, a.key_clock, a.uid) < std::tie(b.reg_no, b.branch_no, b.key_clock, b.uid);
  });
  std::unordered_map<std::string, CardKey> places;
  places.reserve(cards.size());
  std::vector<const WantedKey*> moved;
  std::vector<std::string> taken;
  for (size_t i = 0; i < cards.size(); ++i) {
    const WantedKey& c = cards[i];
    if (i > 0 && cards[i - 1].reg_no == c.reg_no && cards[i - 1].branch_no == c.branch_no) {
      moved.push_back(&c);
    } else {
      places.emplace(c.uid, CardKey{c.reg_no, c.branch_no});
    }
    if (taken.empty() || taken.back() != c.reg_no) taken.push_back(c.reg_no);
  }
  if (moved.empty()) return places;
  std::sort(moved.begin(), moved.end(), [](const WantedKey* a, const WantedKey* b) {
    return std::tie(a->key_clock, a->uid) < std::tie(b->key_clock, b->uid);
  });
  // A moved card takes a number no live card asks for.
  const std::unordered_set<std::string> in_use(taken.begin(), taken.end());
  RegNoSequence next(taken);
  for (const WantedKey* c : moved) {
    std::string reg_no;
    do reg_no = next.next();
    while (in_use.count(reg_no));
    places.emplace(c->uid, CardKey{reg_no, c->branch_no});
  }
  return places;
}

}  // namespace lexo
