// A hybrid logical clock: the wall clock's milliseconds, moved past every clock this machine
// gave or saw, with a counter for ties. A machine whose wall clock is hours behind still gives
// a change made after it saw another machine's a later clock, so "the last writer wins" keeps
// the order the learner made the changes in. Written as text that sorts in clock order, the
// machine id last so that two machines never give the same clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lexo {

class Hlc {
 public:
  // `last`: the clock stored by the last round ("" for none).
  Hlc(std::string machine, std::string_view last);
  // A clock later than every one given or seen.
  std::string tick(int64_t wall_ms);
  // A clock from another machine; one that is not a clock is ignored.
  void see(std::string_view clock);
  // What to store for the next round.
  std::string last() const;

  // Whether the text is a clock as tick() writes them.
  static bool valid(std::string_view clock);

 private:
  std::string machine_;
  int64_t ms_ = 0;
  int64_t counter_ = 0;
};

}  // namespace lexo
