// FSRS-6: the power forgetting curve, the initial state per grade, the stability after a
// success or a lapse, the same-day stability and the difficulty with mean reversion.
#include "lexo_app/store/memory_model.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace lexo {

namespace {

// The published defaults, w0 to w20.
constexpr std::array<double, 21> W = {0.212,  1.2931, 2.3065, 8.2956, 6.4133, 0.8334, 3.0194,
                                      0.001,  1.8722, 0.1666, 0.796,  1.4835, 0.0614, 0.2629,
                                      1.6483, 0.6014, 1.8729, 0.5425, 0.0912, 0.0658, 0.1542};
constexpr double DEFAULT_RETENTION = 0.9;
constexpr double MIN_STABILITY = 0.001;
constexpr double MAX_STABILITY = 36500;
constexpr int64_t MAX_INTERVAL = 36500;

const double DECAY = W[20];
// Chosen so that recall is 90% when the elapsed days equal the stability.
const double FACTOR = std::pow(0.9, -1.0 / DECAY) - 1.0;

double grade_value(Rating r) { return static_cast<double>(static_cast<int>(r)); }

double clamp_difficulty(double d) { return std::clamp(d, 1.0, 10.0); }
double clamp_stability(double s) { return std::clamp(s, MIN_STABILITY, MAX_STABILITY); }

double initial_difficulty(Rating r) { return W[4] - std::exp(W[5] * (grade_value(r) - 1.0)) + 1.0; }

double next_difficulty(double d, Rating r) {
  const double delta = -W[6] * (grade_value(r) - 3.0);
  const double damped = d + delta * (10.0 - d) / 9.0;
  // Mean reversion towards the unclamped initial difficulty of an Easy first grade.
  return clamp_difficulty(W[7] * initial_difficulty(Rating::easy) + (1.0 - W[7]) * damped);
}

double stability_after_success(double s, double d, double r, Rating g) {
  const double hard = g == Rating::hard ? W[15] : 1.0;
  const double easy = g == Rating::easy ? W[16] : 1.0;
  return s *
         (1.0 + std::exp(W[8]) * (11.0 - d) * std::pow(s, -W[9]) * (std::exp(W[10] * (1.0 - r)) - 1.0) * hard * easy);
}

double stability_after_lapse(double s, double d, double r) {
  const double lapsed = W[11] * std::pow(d, -W[12]) * (std::pow(s + 1.0, W[13]) - 1.0) * std::exp(W[14] * (1.0 - r));
  return std::min(lapsed, s / std::exp(W[17] * W[18]));
}

double stability_same_day(double s, Rating g) {
  double increase = std::exp(W[17] * (grade_value(g) - 3.0 + W[18])) * std::pow(s, -W[19]);
  // A success the same day never lowers stability, a recall with effort (Hard) included: a
  // second look at a card just learnt would otherwise bring it back sooner than no look at all.
  if (g != Rating::again) increase = std::max(increase, 1.0);
  return s * increase;
}

int64_t interval_days(double stability, double retention) {
  const double days = stability / FACTOR * (std::pow(retention, -1.0 / DECAY) - 1.0);
  return std::clamp<int64_t>(std::llround(days), 1, MAX_INTERVAL);
}

}  // namespace

std::optional<Rating> rating_of(std::string_view grade) {
  if (grade == "覚えていた") return Rating::good;
  if (grade == "思い出した") return Rating::hard;
  if (grade == "初めて出会った" || grade == "忘れてた") return Rating::again;
  return std::nullopt;
}

double accepted_retention(double wanted) { return wanted >= 0.70 && wanted <= 0.97 ? wanted : DEFAULT_RETENTION; }

int64_t elapsed_days(const core::CivilTime& from, const core::CivilTime& to) {
  return std::max<int64_t>(0, to.day - from.day);
}

double recall_after(double stability, double days) {
  return std::pow(1.0 + FACTOR * std::max(0.0, days) / stability, -DECAY);
}

std::optional<MemoryState> next_state(const std::optional<MemoryState>& state, std::string_view grade,
                                      std::string_view done_at, double retention) {
  const auto rating = rating_of(grade);
  const auto at = core::parse_civil(done_at);
  if (!rating || !at) return state;
  MemoryState next;
  if (!state) {
    next.stability = clamp_stability(W[static_cast<int>(*rating) - 1]);
    next.difficulty = clamp_difficulty(initial_difficulty(*rating));
    next.last = *at;
  } else {
    const int64_t days = elapsed_days(state->last, *at);
    if (days == 0) {
      next.stability = stability_same_day(state->stability, *rating);
    } else {
      const double r = recall_after(state->stability, static_cast<double>(days));
      next.stability = *rating == Rating::again
                           ? stability_after_lapse(state->stability, state->difficulty, r)
                           : stability_after_success(state->stability, state->difficulty, r, *rating);
    }
    next.stability = clamp_stability(next.stability);
    next.difficulty = next_difficulty(state->difficulty, *rating);
    next.last = at->seconds() < state->last.seconds() ? state->last : *at;
  }
  next.due_day = next.last.day + interval_days(next.stability, retention);
  return next;
}

double recall_at(const MemoryState& state, const core::CivilTime& now) {
  return recall_after(state.stability, static_cast<double>(now.seconds() - state.last.seconds()) / 86400.0);
}

}  // namespace lexo
