// How well a card is remembered: its grades of one test kind, oldest first, turned into a
// memory state (stability, difficulty), the day it is next due and its probability of recall
// now. The model is FSRS-6 with its published default parameters.
#pragma once

#include "core/clock.h"

#include <optional>
#include <string_view>

namespace lexo {

enum class Rating { again = 1, hard = 2, good = 3, easy = 4 };

// The four memory levels as the model's ratings; nullopt for any other text.
std::optional<Rating> rating_of(std::string_view grade);

struct MemoryState {
  double stability = 0;   // days until recall falls to 90%
  double difficulty = 0;  // 1 (easy) to 10 (hard)
  core::CivilTime last;   // the latest review; never earlier than the one before it
  int64_t due_day = 0;    // the day number on which the card is due, from its midnight
};

// The retention asked for, 0.70 to 0.97; any other value gives 0.9.
double accepted_retention(double wanted);

// Whole days from one review to the next; a clock set back counts as 0.
int64_t elapsed_days(const core::CivilTime& from, const core::CivilTime& to);
// Probability of recall after `days` days at `stability`.
double recall_after(double stability, double days);

// The state after one more grade. A grade on the same day as the one before (elapsed 0) takes
// the model's same-day stability; unknown grades and unreadable times leave the state as it was.
std::optional<MemoryState> next_state(const std::optional<MemoryState>& state, std::string_view grade,
                                      std::string_view done_at, double retention);

// Probability of recall at `now` (elapsed from the latest review, never negative).
double recall_at(const MemoryState& state, const core::CivilTime& now);

}  // namespace lexo
