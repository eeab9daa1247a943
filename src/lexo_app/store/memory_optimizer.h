// Fitting the memory model's 21 parameters to review histories: each review after a card's
// first, on a later day, is a prediction of recall the learner's grade confirms or not. The
// fit lowers the log loss of those predictions with Adam, the gradient exact by forward-mode
// differentiation through every step of the model, the parameters kept within their bounds.
#pragma once

#include "lexo_app/store/memory_model.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace lexo {

struct FitReview {
  Rating rating;
  int64_t elapsed;  // whole days since the latest review before it, as the model counts them
};
// One card key and test kind, oldest first; the first review's elapsed is not read.
using FitHistory = std::vector<FitReview>;

// The reviews whose recall the model predicts: after the first, on a later day.
int64_t predicted_reviews(const FitHistory& history);

// How well the parameters predict the histories: the mean log loss of every predicted review,
// and the root mean square of (mean predicted recall - share recalled) over 20 equal bins of
// predicted recall, each bin weighted by its reviews.
struct FitScore {
  double log_loss = 0;
  double rmse = 0;
  int64_t reviews = 0;
};
FitScore score_params(const std::vector<const FitHistory*>& histories, const MemoryParams& w);

// The summed log loss of the histories' predicted reviews and its gradient in the parameters.
struct LossGradient {
  double loss = 0;
  int64_t reviews = 0;
  MemoryParams gradient{};
};
LossGradient loss_gradient(const std::vector<const FitHistory*>& histories, const MemoryParams& w);

struct FitOptions {
  int epochs = 5;
  int64_t batch_reviews = 512;  // predicted reviews per step, at least
  double learning_rate = 0.04;  // at the start, lowered along a cosine to 0 at the end
  uint64_t seed = 1;            // of the order the histories are visited in each epoch
};

// Steps in all for these histories and options.
int64_t fit_steps(const std::vector<const FitHistory*>& histories, const FitOptions& options);

// From `start`, one Adam step per batch; `step(done, total)` after each, false stops the fit
// and gives nullopt.
std::optional<MemoryParams> fit_params(const std::vector<const FitHistory*>& histories, const MemoryParams& start,
                                       const FitOptions& options,
                                       const std::function<bool(int64_t done, int64_t total)>& step);

}  // namespace lexo
