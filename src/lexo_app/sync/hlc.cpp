/*
 * Holds the latest clock as a pair of milliseconds and counter that only moves forward: see()
 * lifts it to a later clock from outside, tick() moves it past itself and writes it as text. The
 * constructor passes the stored clock through see(), so it meets the same checks as one from
 * another machine.
 */
#include "lexo_app/sync/hlc.h"

#include <cstdio>

namespace lexo {

namespace {

constexpr size_t MS_DIGITS = 13, COUNTER_DIGITS = 6, MACHINE_DIGITS = 32;
// The most that six hexadecimal digits hold; a seventh would widen the text and break its sorting.
constexpr int64_t COUNTER_MAX = 0xFFFFFF;

bool hex_digits(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

int64_t hex_value(std::string_view s) {
  int64_t v = 0;
  // Expects text that hex_digits accepted; 13 digits are 52 bits, so the value cannot overflow.
  for (char c : s) v = v * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
  return v;
}

std::string text_of(int64_t ms, int64_t counter, const std::string& machine) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%013llx%06llx-", static_cast<unsigned long long>(ms),
                static_cast<unsigned long long>(counter));
  return buf + machine;
}

}  // namespace

bool Hlc::valid(std::string_view clock) {
  return clock.size() == MS_DIGITS + COUNTER_DIGITS + 1 + MACHINE_DIGITS &&
         hex_digits(clock.substr(0, MS_DIGITS + COUNTER_DIGITS)) && clock[MS_DIGITS + COUNTER_DIGITS] == '-' &&
         hex_digits(clock.substr(MS_DIGITS + COUNTER_DIGITS + 1));
}

int64_t Hlc::millis(std::string_view clock) { return hex_value(clock.substr(0, MS_DIGITS)); }

Hlc::Hlc(std::string machine, std::string_view last, int64_t latest_ms) : machine_(std::move(machine)) {
  see(last, latest_ms);
}

void Hlc::see(std::string_view clock, int64_t latest_ms) {
  // valid() has to come first, since millis() reads the digits unchecked.
  if (!valid(clock) || millis(clock) > latest_ms) return;
  const int64_t ms = hex_value(clock.substr(0, MS_DIGITS));
  const int64_t counter = hex_value(clock.substr(MS_DIGITS, COUNTER_DIGITS));
  if (ms > ms_ || (ms == ms_ && counter > counter_)) {
    ms_ = ms;
    counter_ = counter;
  }
}

std::string Hlc::tick(int64_t wall_ms) {
  // A wall clock that stands still or runs behind only raises the counter: at 1000 ms and counter
  // 3, tick(990) gives 1000 ms and counter 4.
  if (wall_ms > ms_) {
    ms_ = wall_ms;
    counter_ = 0;
  } else if (++counter_ > COUNTER_MAX) {
    // Only a burst of millions of changes within one millisecond gets here: the clock moves
    // on by a millisecond rather than wrap.
    ++ms_;
    counter_ = 0;
  }
  return text_of(ms_, counter_, machine_);
}

std::string Hlc::last() const { return ms_ ? text_of(ms_, counter_, machine_) : std::string(); }

}  // namespace lexo
