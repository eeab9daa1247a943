// How well a card is remembered: its grades of one test kind, oldest first, turned into a
// memory state (stability, difficulty), the day it is next due and its probability of recall
// now. The model is FSRS-6: its 21 parameters are the published defaults unless the learner's
// own history was fitted.
#pragma once

#include "core/clock.h"

#include <array>
#include <optional>
#include <string_view>

namespace lexo {

// w0 to w20 of FSRS-6.
using MemoryParams = std::array<double, 21>;
// The published defaults, fitted to many learners; then the bounds the FSRS optimizer keeps
// every parameter within, lower and upper.
inline constexpr MemoryParams DEFAULT_MEMORY_PARAMS = {0.212,  1.2931, 2.3065, 8.2956, 6.4133, 0.8334, 3.0194,
                                                       0.001,  1.8722, 0.1666, 0.796,  1.4835, 0.0614, 0.2629,
                                                       1.6483, 0.6014, 1.8729, 0.5425, 0.0912, 0.0658, 0.1542};
inline constexpr MemoryParams MEMORY_PARAMS_LOWER = {0.001, 0.001, 0.001, 0.001, 1.0,   0.001, 0.001,
                                                     0.001, 0.0,   0.0,   0.001, 0.001, 0.001, 0.001,
                                                     0.0,   0.0,   1.0,   0.0,   0.0,   0.0,   0.1};
inline constexpr MemoryParams MEMORY_PARAMS_UPPER = {100.0, 100.0, 100.0, 100.0, 10.0, 4.0, 4.0, 0.75, 4.5, 0.8, 3.5,
                                                     5.0,   0.25,  0.9,   4.0,   1.0,  6.0, 2.0, 2.0,  0.8, 0.8};

// Whether all 21 values are numbers within those bounds.
bool memory_params_valid(const MemoryParams& w);

enum class Rating { again = 1, hard = 2, good = 3, easy = 4 };

// The four memory levels as the model's ratings; nullopt for any other text.
std::optional<Rating> rating_of(std::string_view grade);

struct MemoryState {
  double stability = 0;                      // days until recall falls to 90%
  double difficulty = 0;                     // 1 (easy) to 10 (hard)
  core::CivilTime last;                      // the latest review; never earlier than the one before it
  int64_t due_day = 0;                       // the day number on which the card is due, from its midnight
  double decay = DEFAULT_MEMORY_PARAMS[20];  // of the forgetting curve of the parameters that made it
};

// The retention asked for, 0.70 to 0.97; any other value gives 0.9.
double accepted_retention(double wanted);

// Whole days from one review to the next; a clock set back counts as 0.
int64_t elapsed_days(const core::CivilTime& from, const core::CivilTime& to);
// Probability of recall after `days` days at `stability`, on the curve of this decay (w20).
double recall_after(double stability, double days, double decay = DEFAULT_MEMORY_PARAMS[20]);

// The state after one more grade. A grade on the same day as the one before (elapsed 0) takes
// the model's same-day stability; unknown grades and unreadable times leave the state as it was.
std::optional<MemoryState> next_state(const std::optional<MemoryState>& state, std::string_view grade,
                                      std::string_view done_at, double retention,
                                      const MemoryParams& w = DEFAULT_MEMORY_PARAMS);
// The same for a grade and a time already read: a load replays hundreds of thousands of
// records and reads each distinct grade once.
std::optional<MemoryState> next_state(const std::optional<MemoryState>& state, Rating rating, const core::CivilTime& at,
                                      double retention, const MemoryParams& w = DEFAULT_MEMORY_PARAMS);

// Probability of recall at `now` (elapsed from the latest review, never negative).
double recall_at(const MemoryState& state, const core::CivilTime& now);

}  // namespace lexo
