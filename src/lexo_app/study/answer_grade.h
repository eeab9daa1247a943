// The memory level the program proposes for a checked answer; the learner may change it
// before it is recorded.
#pragma once

#include <cstdint>
#include <string>

namespace lexo {

struct CheckedAnswer {
  bool correct = false;
  bool near = false;           // one letter off in a word of five letters or more
  int64_t helps = 0;           // hints shown or replays asked for
  bool tested_before = false;  // the card has a record in this test kind
};

// Right at the first try without help: 覚えていた. Right after help, or one letter off:
// 思い出した. Wrong on a card never tested in the kind: 初めて出会った. Wrong: 忘れてた.
std::string propose_grade(const CheckedAnswer& a);

}  // namespace lexo
