// Which registration number each live card holds, from the merged state alone. Two machines
// that added different cards under one number while apart both keep them. Places are given in
// the order the numbers were asked for (by the sync clock, then the identity): a card takes the
// number it asks for when it is still free, otherwise the next free branch number under it. A
// card added later never moves one placed before it, so a moved card stays where it went until
// a card asking earlier comes along or the learner gives it another number; it stays next to
// the number the learner gave it, and the same cards give the same places on every machine,
// whatever order they arrived in.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace lexo {

struct WantedKey {
  std::string uid;
  std::string reg_no;
  int64_t branch_no = 1;
  std::string key_clock;  // when the card asked for this number
};

struct CardKey {
  std::string reg_no;
  int64_t branch_no = 1;
  bool operator==(const CardKey&) const = default;
};

std::unordered_map<std::string, CardKey> place_cards(std::vector<WantedKey> cards);

}  // namespace lexo
