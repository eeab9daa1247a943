// The fit's gradient against finite differences of its loss, and the fit's own promises:
// bounds kept, stopping when asked.
#include "lexo_app/store/memory_optimizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace lexo {
namespace {

constexpr Rating A = Rating::again, H = Rating::hard, G = Rating::good;

// Nineteen entries in all, of which thirteen have a second number other than 0 (four, three and
// six), and thirteen is the review count the gradient test expects. Changing an entry can
// therefore change that count.
std::vector<FitHistory> histories() {
  return {
      {{G, 0}, {G, 3}, {G, 9}, {A, 30}, {H, 0}, {G, 2}},
      {{A, 0}, {A, 0}, {H, 1}, {G, 4}, {G, 0}, {H, 12}},
      {{H, 0}, {A, 2}, {G, 1}, {G, 5}, {A, 40}, {A, 1}, {G, 3}},
  };
}

// The pointers borrow from the caller's vector, so it must stay alive and unresized while they are
// used. Passing a temporary would leave them dangling, which is why each test names hs first.
std::vector<const FitHistory*> pointers(const std::vector<FitHistory>& hs) {
  std::vector<const FitHistory*> out;
  for (const auto& h : hs) out.push_back(&h);
  return out;
}

TEST(MemoryOptimizer, GradientMatchesFiniteDifferences) {
  const auto hs = histories();
  const auto ps = pointers(hs);
  MemoryParams learner = DEFAULT_MEMORY_PARAMS;
  learner[0] = 0.6;
  learner[8] = 1.4;
  learner[9] = 0.3;
  learner[13] = 0.4;
  learner[20] = 0.35;
  for (const MemoryParams& w : {DEFAULT_MEMORY_PARAMS, learner}) {
    const LossGradient g = loss_gradient(ps, w);
    ASSERT_EQ(g.reviews, 13);
    // The gradient's loss is a sum over the reviews while the score is a mean, hence the division
    // before comparing.
    EXPECT_NEAR(g.loss / static_cast<double>(g.reviews), score_params(ps, w).log_loss, 1e-12);
    for (size_t i = 0; i < w.size(); ++i) {
      SCOPED_TRACE("w" + std::to_string(i));
      // The step grows with the parameter so that rounding does not swamp it: 1e-6 up to a size of
      // 1, 8e-6 for a parameter of 8.
      const double h = 1e-6 * std::max(1.0, std::abs(w[i]));
      MemoryParams up = w, down = w;
      up[i] += h;
      down[i] -= h;
      // A central difference cancels the first-order error that a one-sided step would leave.
      const double numeric = (loss_gradient(ps, up).loss - loss_gradient(ps, down).loss) / (2 * h);
      EXPECT_NEAR(g.gradient[i], numeric, 1e-5 * std::max(1.0, std::abs(numeric)));
    }
  }
}

TEST(MemoryOptimizer, FitKeepsEveryParameterWithinItsBounds) {
  const auto hs = histories();
  const auto ps = pointers(hs);
  FitOptions wild;
  wild.learning_rate = 50;  // every step overshoots
  wild.batch_reviews = 1;
  const auto w = fit_params(ps, DEFAULT_MEMORY_PARAMS, wild, [](int64_t, int64_t) { return true; });
  ASSERT_TRUE(w);
  EXPECT_TRUE(memory_params_valid(*w));
  // Without this, a fit that handed back its starting point untouched would also pass the bounds
  // check.
  EXPECT_NE(*w, DEFAULT_MEMORY_PARAMS);
}

TEST(MemoryOptimizer, FitStopsWhenAskedAndReportsEveryStep) {
  const auto hs = histories();
  const auto ps = pointers(hs);
  FitOptions options;
  options.batch_reviews = 1;  // the three histories, one batch each
  EXPECT_EQ(fit_steps(ps, options), 15);
  std::vector<int64_t> seen;
  const auto stopped = fit_params(ps, DEFAULT_MEMORY_PARAMS, options, [&](int64_t done, int64_t total) {
    seen.push_back(done);
    EXPECT_EQ(total, 15);
    // The callback runs after a step is counted, so the refusal at 4 still leaves 4 in the list,
    // and a 5 would mean the fit went on.
    return done < 4;
  });
  EXPECT_FALSE(stopped);
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace lexo
