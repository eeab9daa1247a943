// Lapses of one card key and test kind: 忘れてた after a success (覚えていた or 思い出した)
// earlier in the same history. A card forgotten again and again after it was known is one
// the learner finds hard, where a first 忘れてた only says it was never learnt.
#pragma once

#include <cstdint>
#include <string_view>

namespace lexo {

struct Lapses {
  uint32_t count = 0;
  bool succeeded = false;  // a success anywhere in the grades counted
  uint32_t pending = 0;    // counting backwards: 忘れてた newer than every success seen yet

  // One grade newer than every grade counted so far.
  void newer(std::string_view grade);
  // One grade older than every grade counted so far: the load reads the newest first.
  void older(std::string_view grade);
};

}  // namespace lexo
