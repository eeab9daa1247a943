// Which registration number each live card holds, from the merged state alone. Two machines
// that added different cards under one number while apart both keep them: the card whose
// number was set first (by the sync clock, then its identity) holds it, every later one moves
// to the next free number. The same cards give the same places on every machine, whatever
// order they arrived in.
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
