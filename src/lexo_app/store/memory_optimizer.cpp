// The model's steps written once for plain numbers and once more, through the same template,
// for numbers carrying their derivatives in all 21 parameters (forward mode): a history's
// replay then gives each prediction's gradient with no second pass. The steps must stay those
// of memory_model.cpp; a test replays both side by side.
#include "lexo_app/store/memory_optimizer.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <type_traits>

namespace lexo {

namespace {

constexpr size_t N = std::tuple_size_v<MemoryParams>;
// These limits must equal those of memory_model.cpp, or the fit would tune a different model.
constexpr double MIN_STABILITY = 0.001;
constexpr double MAX_STABILITY = 36500;
// Predictions are kept this far from 0 and 1, so that one confident miss costs a finite loss.
constexpr double EDGE = 1e-7;
constexpr int RMSE_BINS = 20;

// A value and its derivatives in w0 to w20.
struct Dual {
  double v = 0;
  MemoryParams d{};
};

// Its derivatives are all 0: no parameter moves a constant.
Dual constant(double v) { return Dual{v, {}}; }

Dual operator+(const Dual& a, const Dual& b) {
  Dual r{a.v + b.v, {}};
  for (size_t i = 0; i < N; ++i) r.d[i] = a.d[i] + b.d[i];
  return r;
}
Dual operator-(const Dual& a, const Dual& b) {
  Dual r{a.v - b.v, {}};
  for (size_t i = 0; i < N; ++i) r.d[i] = a.d[i] - b.d[i];
  return r;
}
// The product rule, for each parameter.
Dual operator*(const Dual& a, const Dual& b) {
  Dual r{a.v * b.v, {}};
  for (size_t i = 0; i < N; ++i) r.d[i] = a.d[i] * b.v + a.v * b.d[i];
  return r;
}
// The quotient rule, for each parameter.
Dual operator/(const Dual& a, const Dual& b) {
  Dual r{a.v / b.v, {}};
  const double inv = 1.0 / (b.v * b.v);
  for (size_t i = 0; i < N; ++i) r.d[i] = (a.d[i] * b.v - a.v * b.d[i]) * inv;
  return r;
}
// Scales the derivatives by the outer function's slope.
Dual chain(double value, double slope, const Dual& a) {
  Dual r{value, {}};
  for (size_t i = 0; i < N; ++i) r.d[i] = slope * a.d[i];
  return r;
}
Dual operator+(const Dual& a, double b) { return chain(a.v + b, 1.0, a); }
Dual operator+(double a, const Dual& b) { return b + a; }
Dual operator-(const Dual& a, double b) { return chain(a.v - b, 1.0, a); }
Dual operator-(double a, const Dual& b) { return chain(a - b.v, -1.0, b); }
Dual operator-(const Dual& a) { return chain(-a.v, -1.0, a); }
Dual operator*(const Dual& a, double b) { return chain(a.v * b, b, a); }
Dual operator/(const Dual& a, double b) { return a * (1.0 / b); }
Dual operator/(double a, const Dual& b) { return chain(a / b.v, -a / (b.v * b.v), b); }

Dual exp(const Dual& a) {
  const double e = std::exp(a.v);
  return chain(e, e, a);
}
Dual log(const Dual& a) { return chain(std::log(a.v), 1.0 / a.v, a); }
// a^b with both sides carrying derivatives: a^b (b' ln a + b a'/a).
Dual pow(const Dual& a, const Dual& b) {
  const double p = std::pow(a.v, b.v);
  // Needs a base above 0. The replay keeps to that: stability is at least 0.001, difficulty at
  // least 1, and the base of the recall curve at least 1.
  const double la = std::log(a.v), ba = b.v / a.v;
  Dual r{p, {}};
  for (size_t i = 0; i < N; ++i) r.d[i] = p * (b.d[i] * la + ba * a.d[i]);
  return r;
}
// For a plain base, as in the 0.9 of the curve's factor, only the exponent contributes
// derivatives.
Dual pow(double a, const Dual& b) {
  const double p = std::pow(a, b.v);
  return chain(p, p * std::log(a), b);
}

// Lets the templates compare numbers of either type by their value alone.
double value(double x) { return x; }
double value(const Dual& x) { return x.v; }
template <class T>
T lift(double x) {
  if constexpr (std::is_same_v<T, Dual>)
    return constant(x);
  else
    return x;
}

using std::exp;
using std::log;
using std::pow;

// A bound hit holds the value there; beyond it the parameters no longer move it.
template <class T>
T clamped(const T& x, double lo, double hi) {
  // lift drops the derivatives, so the gradient is 0 beyond a bound. A value exactly on the bound
  // keeps its own.
  if (value(x) < lo) return lift<T>(lo);
  if (value(x) > hi) return lift<T>(hi);
  return x;
}

double grade_value(Rating r) { return static_cast<double>(static_cast<int>(r)); }

// The parameters as numbers of type T, with what every step of one replay shares.
template <class T>
struct Model {
  std::array<T, N> w;
  // These depend on the parameters alone, so they are worked out once per model and not at each
  // review.
  T decay, factor, easy_difficulty;

  explicit Model(const MemoryParams& p) {
    for (size_t i = 0; i < N; ++i) {
      if constexpr (std::is_same_v<T, Dual>) {
        w[i] = constant(p[i]);
        // The seed of the differentiation: each parameter changes by 1 with itself and by 0 with
        // the others. Without it every gradient would be 0.
        w[i].d[i] = 1.0;
      } else {
        w[i] = p[i];
      }
    }
    decay = w[20];
    factor = pow(0.9, -1.0 / decay) - 1.0;
    // Left unclamped, as next_difficulty takes it. It reads w, which must be filled by now.
    easy_difficulty = initial_difficulty(Rating::easy);
  }

  T initial_difficulty(Rating g) const { return w[4] - exp(w[5] * (grade_value(g) - 1.0)) + 1.0; }

  // Has no guard against negative days, because replay calls it only for days above 0.
  T recall(const T& s, double days) const { return pow(1.0 + factor * days / s, -decay); }

  void first(Rating g, T& s, T& d) const {
    s = clamped(w[static_cast<int>(g) - 1], MIN_STABILITY, MAX_STABILITY);
    d = clamped(initial_difficulty(g), 1.0, 10.0);
  }

  // Takes s and d as the state before the review and overwrites them with the state after it. r is
  // not read when days is 0.
  void next(Rating g, double days, const T& r, T& s, T& d) const {
    T next_s;
    if (days == 0) {
      next_s = s * exp(w[17] * (grade_value(g) - 3.0 + w[18])) * pow(s, -w[19]);
      // As the model: no same-day success lowers stability, Hard included.
      if (g != Rating::again && value(next_s) < value(s)) next_s = s;
    } else if (g == Rating::again) {
      next_s = w[11] * pow(d, -w[12]) * (pow(s + 1.0, w[13]) - 1.0) * exp(w[14] * (1.0 - r));
      const T cap = s / exp(w[17] * w[18]);
      // The smaller value is taken together with its derivatives, so the gradient follows
      // whichever side of the minimum holds.
      if (value(cap) < value(next_s)) next_s = cap;
    } else {
      T factor_g = exp(w[8]) * (11.0 - d) * pow(s, -w[9]) * (exp(w[10] * (1.0 - r)) - 1.0);
      if (g == Rating::hard) factor_g = factor_g * w[15];
      if (g == Rating::easy) factor_g = factor_g * w[16];
      next_s = s * (1.0 + factor_g);
    }
    // d may be overwritten only after next_s is known, since the formulas above need the
    // difficulty from before this review.
    s = clamped(next_s, MIN_STABILITY, MAX_STABILITY);
    const T damped = d + (-w[6] * (grade_value(g) - 3.0)) * (10.0 - d) / 9.0;
    d = clamped(w[7] * easy_difficulty + (1.0 - w[7]) * damped, 1.0, 10.0);
  }

  // Replays one history, calling predicted(recall, recalled) for each predicted review.
  template <class Predicted>
  void replay(const FitHistory& h, Predicted&& predicted) const {
    if (h.empty()) return;
    T s, d;
    first(h[0].rating, s, d);
    for (size_t i = 1; i < h.size(); ++i) {
      const double days = static_cast<double>(h[i].elapsed);
      // A placeholder for a review on the same day, which is neither predicted nor scored but
      // still changes the state.
      T r = lift<T>(1.0);
      if (days > 0) {
        r = recall(s, days);
        // Reported before next() applies the grade, so that the prediction rests on earlier
        // reviews alone.
        predicted(r, h[i].rating != Rating::again);
      }
      next(h[i].rating, days, r, s, d);
    }
  }
};

template <class T>
T log_loss_of(const T& p, bool recalled) {
  const T q = clamped(p, EDGE, 1.0 - EDGE);
  // At a predicted recall of 0.9, a card recalled costs -ln 0.9, about 0.105, and a miss -ln 0.1,
  // about 2.303. Past EDGE the loss is constant and gives no gradient.
  return recalled ? -log(q) : -log(1.0 - q);
}

// The histories' indices in batches of at least `batch_reviews` predicted reviews each, the
// histories in an order shuffled once; each epoch then visits the batches in an order of its own.
std::vector<std::vector<size_t>> batches_of(const std::vector<const FitHistory*>& histories, const FitOptions& options,
                                            std::mt19937_64& random) {
  std::vector<size_t> order(histories.size());
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), random);
  std::vector<std::vector<size_t>> out;
  std::vector<size_t> batch;
  int64_t reviews = 0;
  for (size_t i : order) {
    const int64_t n = predicted_reviews(*histories[i]);
    // A batch of such histories alone would have no reviews, and fit_params divides by their
    // number.
    if (n == 0) continue;
    batch.push_back(i);
    reviews += n;
    // Histories are not split. At 512, histories of 300, 300 and 100 reviews make a batch of 600
    // and leave 100 over.
    if (reviews >= options.batch_reviews) {
      out.push_back(std::move(batch));
      batch.clear();
      reviews = 0;
    }
  }
  // What is left over becomes a last batch, which may fall short of batch_reviews.
  if (!batch.empty()) out.push_back(std::move(batch));
  return out;
}

}  // namespace

int64_t predicted_reviews(const FitHistory& history) {
  int64_t n = 0;
  // The test must match the one in replay, or batches would be sized by other reviews than those
  // scored.
  for (size_t i = 1; i < history.size(); ++i) n += history[i].elapsed > 0;
  return n;
}

FitScore score_params(const std::vector<const FitHistory*>& histories, const MemoryParams& w) {
  const Model<double> model(w);
  double loss = 0;
  std::array<double, RMSE_BINS> predicted{}, recalled{};
  std::array<int64_t, RMSE_BINS> count{};
  FitScore out;
  for (const FitHistory* h : histories)
    model.replay(*h, [&](double p, bool ok) {
      loss += log_loss_of(p, ok);
      // A recall of 0.93 falls in bin 18. One of exactly 1 would give 20, past the end, and is put
      // in 19.
      const int bin = std::clamp(static_cast<int>(p * RMSE_BINS), 0, RMSE_BINS - 1);
      predicted[bin] += p;
      recalled[bin] += ok ? 1.0 : 0.0;
      ++count[bin];
      ++out.reviews;
    });
  // Without predictions the score stays all zero, and the divisions below are not reached.
  if (out.reviews == 0) return out;
  double squares = 0;
  for (int b = 0; b < RMSE_BINS; ++b) {
    if (count[b] == 0) continue;
    // For 10 reviews with predictions summing to 9.2 and 8 recalled, the gap is 0.12 and the bin
    // adds 0.0144 * 10 = 0.144.
    const double gap = (predicted[b] - recalled[b]) / static_cast<double>(count[b]);
    squares += gap * gap * static_cast<double>(count[b]);
  }
  out.log_loss = loss / static_cast<double>(out.reviews);
  out.rmse = std::sqrt(squares / static_cast<double>(out.reviews));
  return out;
}

// Loss and gradient are sums; a caller that wants means divides by reviews, as fit_params does.
LossGradient loss_gradient(const std::vector<const FitHistory*>& histories, const MemoryParams& w) {
  const Model<Dual> model(w);
  LossGradient out;
  for (const FitHistory* h : histories)
    model.replay(*h, [&](const Dual& p, bool ok) {
      const Dual l = log_loss_of(p, ok);
      out.loss += l.v;
      for (size_t i = 0; i < N; ++i) out.gradient[i] += l.d[i];
      ++out.reviews;
    });
  return out;
}

int64_t fit_steps(const std::vector<const FitHistory*>& histories, const FitOptions& options) {
  // The same seed and the same first shuffle as in fit_params give the same batches, so this
  // equals the total reported there.
  std::mt19937_64 random(options.seed);
  return static_cast<int64_t>(batches_of(histories, options, random).size()) * options.epochs;
}

std::optional<MemoryParams> fit_params(const std::vector<const FitHistory*>& histories, const MemoryParams& start,
                                       const FitOptions& options,
                                       const std::function<bool(int64_t done, int64_t total)>& step) {
  constexpr double BETA1 = 0.9, BETA2 = 0.999, EPSILON = 1e-8;
  const double pi = std::acos(-1.0);
  MemoryParams w = start, m{}, v{};
  std::mt19937_64 random(options.seed);
  // Must be the first draw from random, or the batches would differ from those fit_steps counts.
  auto batches = batches_of(histories, options, random);
  const int64_t total = static_cast<int64_t>(batches.size()) * options.epochs;
  int64_t done = 0;
  std::vector<const FitHistory*> batch;
  for (int epoch = 0; epoch < options.epochs; ++epoch) {
    std::shuffle(batches.begin(), batches.end(), random);
    for (const auto& indices : batches) {
      batch.clear();
      for (size_t i : indices) batch.push_back(histories[i]);
      const LossGradient g = loss_gradient(batch, w);
      // With 10 steps and a learning rate of 0.04, the first step has 0.04, the sixth 0.02 and the
      // last about 0.001.
      const double rate = options.learning_rate * 0.5 *
                          (1.0 + std::cos(pi * static_cast<double>(done) / static_cast<double>(total)));
      // Counts from 1: at 0 the corrections below would divide by 0.
      const double t = static_cast<double>(done + 1);
      for (size_t i = 0; i < N; ++i) {
        // The mean per review, so that a larger batch does not give a larger gradient by its size
        // alone.
        const double gi = g.gradient[i] / static_cast<double>(g.reviews);
        m[i] = BETA1 * m[i] + (1.0 - BETA1) * gi;
        v[i] = BETA2 * v[i] + (1.0 - BETA2) * gi * gi;
        // Makes up for averages that start at 0: at the first step m is 0.1 * gi, and dividing by
        // 1 - 0.9 restores gi.
        const double m_hat = m[i] / (1.0 - std::pow(BETA1, t)), v_hat = v[i] / (1.0 - std::pow(BETA2, t));
        // Clamped at every step, not just at the end, because the next replay needs parameters its
        // powers and divisions can take.
        w[i] = std::clamp(w[i] - rate * m_hat / (std::sqrt(v_hat) + EPSILON), MEMORY_PARAMS_LOWER[i],
                          MEMORY_PARAMS_UPPER[i]);
      }
      ++done;
      // A stop discards the fit so far, even when it comes after the last step.
      if (!step(done, total)) return std::nullopt;
    }
  }
  // With no predicted reviews there are no batches: step is not called and start comes back
  // unchanged.
  return w;
}

}  // namespace lexo
