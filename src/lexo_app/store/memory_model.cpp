// FSRS-6: the power forgetting curve, the initial state per grade, the stability after a
// success or a lapse, the same-day stability and the difficulty with mean reversion, all of
// one set of parameters.
#include "lexo_app/store/memory_model.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace lexo {

bool memory_params_valid(const MemoryParams& w) {
  // Negating the whole condition makes NaN fail as well, since both comparisons are false for it.
  for (size_t i = 0; i < w.size(); ++i)
    if (!(w[i] >= MEMORY_PARAMS_LOWER[i] && w[i] <= MEMORY_PARAMS_UPPER[i])) return false;
  return true;
}

namespace {

constexpr double DEFAULT_RETENTION = 0.9;
// Stability stays above 0 because recall_after divides by it and the formulas raise it to negative
// powers.
constexpr double MIN_STABILITY = 0.001;
constexpr double MAX_STABILITY = 36500;
constexpr int64_t MAX_INTERVAL = 36500;

// Chosen so that recall is 90% when the elapsed days equal the stability.
double factor_of(double decay) { return std::pow(0.9, -1.0 / decay) - 1.0; }

// The enum's numbers enter the formulas: good is 3, so a term in grade - 3 vanishes for it.
double grade_value(Rating r) { return static_cast<double>(static_cast<int>(r)); }

double clamp_difficulty(double d) { return std::clamp(d, 1.0, 10.0); }
double clamp_stability(double s) { return std::clamp(s, MIN_STABILITY, MAX_STABILITY); }

// Not clamped here. With the defaults, Again gives 6.4133 - 1 + 1 = 6.4133, but Easy about -4.77,
// which next_difficulty uses as it is.
double initial_difficulty(const MemoryParams& w, Rating r) {
  return w[4] - std::exp(w[5] * (grade_value(r) - 1.0)) + 1.0;
}

double next_difficulty(const MemoryParams& w, double d, Rating r) {
  const double delta = -w[6] * (grade_value(r) - 3.0);
  // The step shrinks as difficulty nears 10: full at 1, none at 10. With the defaults, Again at 5
  // gives a delta of 6.0388, of which 5/9 counts, so 5 becomes about 8.35.
  const double damped = d + delta * (10.0 - d) / 9.0;
  // Mean reversion towards the unclamped initial difficulty of an Easy first grade.
  return clamp_difficulty(w[7] * initial_difficulty(w, Rating::easy) + (1.0 - w[7]) * damped);
}

// r is the recall just before the review. The lower it was, the more a success adds; at r = 1 the
// last exponential less 1 is 0 and s stays as it was.
double stability_after_success(const MemoryParams& w, double s, double d, double r, Rating g) {
  const double hard = g == Rating::hard ? w[15] : 1.0;
  const double easy = g == Rating::easy ? w[16] : 1.0;
  return s *
         (1.0 + std::exp(w[8]) * (11.0 - d) * std::pow(s, -w[9]) * (std::exp(w[10] * (1.0 - r)) - 1.0) * hard * easy);
}

double stability_after_lapse(const MemoryParams& w, double s, double d, double r) {
  const double lapsed = w[11] * std::pow(d, -w[12]) * (std::pow(s + 1.0, w[13]) - 1.0) * std::exp(w[14] * (1.0 - r));
  // The cap keeps a lapse from raising stability: with the defaults the result is at most about
  // 0.95 of s.
  return std::min(lapsed, s / std::exp(w[17] * w[18]));
}

double stability_same_day(const MemoryParams& w, double s, Rating g) {
  // With the defaults, Good at stability 2.3065 gives about 0.9945, which the floor below lifts to
  // 1.
  double increase = std::exp(w[17] * (grade_value(g) - 3.0 + w[18])) * std::pow(s, -w[19]);
  // A success the same day never lowers stability, a recall with effort (Hard) included: a
  // second look at a card just learnt would otherwise bring it back sooner than no look at all.
  if (g != Rating::again) increase = std::max(increase, 1.0);
  return s * increase;
}

int64_t interval_days(double stability, double retention, double decay) {
  // recall_after solved for the days at which recall falls to the retention. At 0.9 both power
  // terms cancel and the interval is the stability itself, so 2.3065 gives 2 days.
  const double days = stability / factor_of(decay) * (std::pow(retention, -1.0 / decay) - 1.0);
  return std::clamp<int64_t>(std::llround(days), 1, MAX_INTERVAL);
}

}  // namespace

// No text gives Easy; that rating enters a replay of texts only as the target of the mean
// reversion.
std::optional<Rating> rating_of(std::string_view grade) {
  if (grade == "覚えていた") return Rating::good;
  if (grade == "思い出した") return Rating::hard;
  if (grade == "初めて出会った" || grade == "忘れてた") return Rating::again;
  return std::nullopt;
}

// A value outside the range is replaced, not clamped: 0.98 gives 0.9, not 0.97. NaN gives 0.9 too.
double accepted_retention(double wanted) { return wanted >= 0.70 && wanted <= 0.97 ? wanted : DEFAULT_RETENTION; }

// Counts midnights, not spans of 24 hours: 23:59 to 00:01 is one day.
int64_t elapsed_days(const core::CivilTime& from, const core::CivilTime& to) {
  return std::max<int64_t>(0, to.day - from.day);
}

double recall_after(double stability, double days, double decay) {
  return std::pow(1.0 + factor_of(decay) * std::max(0.0, days) / stability, -decay);
}

std::optional<MemoryState> next_state(const std::optional<MemoryState>& state, std::string_view grade,
                                      std::string_view done_at, double retention, const MemoryParams& w) {
  const auto rating = rating_of(grade);
  const auto at = core::parse_civil(done_at);
  if (!rating || !at) return state;
  return next_state(state, *rating, *at, retention, w);
}

std::optional<MemoryState> next_state(const std::optional<MemoryState>& state, Rating rating, const core::CivilTime& at,
                                      double retention, const MemoryParams& w) {
  MemoryState next;
  if (!state) {
    // w0 to w3 are the first stabilities by grade, so Good, 3, reads w[2].
    next.stability = clamp_stability(w[static_cast<int>(rating) - 1]);
    next.difficulty = clamp_difficulty(initial_difficulty(w, rating));
    next.last = at;
  } else {
    const int64_t days = elapsed_days(state->last, at);
    if (days == 0) {
      next.stability = stability_same_day(w, state->stability, rating);
    } else {
      // The curve comes from w, not from state->decay, so one history has to be replayed with one
      // set of parameters.
      const double r = recall_after(state->stability, static_cast<double>(days), w[20]);
      next.stability = rating == Rating::again
                           ? stability_after_lapse(w, state->stability, state->difficulty, r)
                           : stability_after_success(w, state->stability, state->difficulty, r, rating);
    }
    next.stability = clamp_stability(next.stability);
    next.difficulty = next_difficulty(w, state->difficulty, rating);
    // Keeps the later time, or a clock set back would make the next review count the same days
    // again.
    next.last = at.seconds() < state->last.seconds() ? state->last : at;
  }
  next.decay = w[20];
  next.due_day = next.last.day + interval_days(next.stability, retention, w[20]);
  return next;
}

double recall_at(const MemoryState& state, const core::CivilTime& now) {
  // Fractions of a day count here, unlike in elapsed_days, so recall falls within the day of the
  // review too.
  return recall_after(state.stability, static_cast<double>(now.seconds() - state.last.seconds()) / 86400.0,
                      state.decay);
}

}  // namespace lexo
