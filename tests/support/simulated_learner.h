// A learner whose memory follows the model with parameters of its own, studying on the
// program's schedule (the default parameters, review_retention 0.9): new cards every day,
// each review on its due day or a little late, a forgotten card often asked again the same
// day. What it answers is drawn from its own recall, so a fit should find its parameters.
#pragma once

#include "core/clock.h"
#include "lexo_app/store/memory_model.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace test_support {

struct SimulatedRecord {
  std::string reg_no, kind, grade, done_at;
};

inline std::vector<SimulatedRecord> simulate_learner(const lexo::MemoryParams& truth, uint64_t seed, int cards,
                                                     int days) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int64_t first_day = core::parse_civil("2026-01-01 00:00:00")->day;
  struct Card {
    std::optional<lexo::MemoryState> truth, schedule;
    int64_t due = -1;
  };
  std::vector<Card> deck(static_cast<size_t>(cards));
  std::vector<SimulatedRecord> out;
  const int per_day = std::max(1, cards * 2 / std::max(1, days));
  int introduced = 0;
  const auto stamp = [&](int64_t day, int minutes) {
    char clock[24];
    std::snprintf(clock, sizeof clock, " %02d:%02d:00", minutes / 60, minutes % 60);
    return core::civil_date(day) + clock;
  };
  const auto answer = [&](size_t i, int64_t day, int minutes) {
    Card& c = deck[i];
    const std::string at = stamp(day, minutes);
    std::string grade;
    if (!c.truth) {
      const double u = unit(random);
      grade = u < 0.5 ? "初めて出会った" : u < 0.85 ? "覚えていた" : "思い出した";
    } else {
      const double recall = lexo::recall_at(*c.truth, *core::parse_civil(at));
      grade = unit(random) >= recall ? "忘れてた" : unit(random) < 0.25 ? "思い出した" : "覚えていた";
    }
    c.truth = lexo::next_state(c.truth, grade, at, 0.9, truth);
    c.schedule = lexo::next_state(c.schedule, grade, at, 0.9);
    out.push_back({"S" + std::to_string(i), "単語", grade, at});
    return grade;
  };
  for (int d = 0; d < days; ++d) {
    const int64_t day = first_day + d;
    for (int k = 0; k < per_day && introduced < cards; ++k) deck[static_cast<size_t>(introduced++)].due = day;
    for (size_t i = 0; i < deck.size(); ++i) {
      Card& c = deck[i];
      if (c.due < 0 || c.due > day || unit(random) < 0.2) continue;  // some days a due card waits
      const int minutes = 8 * 60 + static_cast<int>(unit(random) * 12 * 60);
      const std::string grade = answer(i, day, minutes);
      if ((grade == "忘れてた" || grade == "初めて出会った") && unit(random) < 0.5) answer(i, day, minutes + 60);
      c.due = c.schedule->due_day;
    }
  }
  return out;
}

}  // namespace test_support
