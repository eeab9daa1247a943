// A hybrid logical clock: the wall clock's milliseconds, moved past every clock this machine
// gave or saw, with a counter for ties. A machine whose wall clock is hours behind still gives
// a change made after it saw another machine's a later clock, so "the last writer wins" keeps
// the order the learner made the changes in. Written as text of fixed width that sorts in clock
// order (the digits first, so text order is number order), the machine id last so that two
// machines never give the same clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lexo {

class Hlc {
 public:
  // `last`: the clock stored by the last round ("" for none); one later than `latest_ms` (a
  // clock taken from a far-future change before such clocks were refused) is dropped.
  Hlc(std::string machine, std::string_view last, int64_t latest_ms);
  // A clock later than every one given or seen.
  std::string tick(int64_t wall_ms);
  // A clock from another machine; one that is not a clock, or one later than `latest_ms`, is
  // ignored: a clock far in the future would pin every later change of this machine behind it.
  void see(std::string_view clock, int64_t latest_ms);
  const std::string& machine() const { return machine_; }
  // What to store for the next round.
  std::string last() const;

  // Whether the text is a clock as tick() writes them: 13 hexadecimal digits of milliseconds,
  // 6 of the counter, a dash and a 32-digit machine id.
  static bool valid(std::string_view clock);
  // The milliseconds of a valid clock.
  static int64_t millis(std::string_view clock);

 private:
  std::string machine_;
  int64_t ms_ = 0;
  int64_t counter_ = 0;
};

}  // namespace lexo
