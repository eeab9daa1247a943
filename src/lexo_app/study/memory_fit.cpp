/*
 * Turns the test records into histories, fits the memory model to one part of them on a detached
 * thread and scores the outcome on the other. The state of a fit sits in one FitJob for the whole
 * process: the thread writes its progress and result there, fit_progress reads them, and
 * fit_cancel sets a flag that the thread looks at on each progress call. A finished fit changes no
 * setting; its parameters come into force only through apply_memory_params.
 */
#include "lexo_app/study/memory_fit.h"

#include "lexo_app/settings/config.h"
#include "lexo_app/settings/config_write.h"
#include "lexo_app/settings/log.h"
#include "lexo_app/store/memory_params.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace lexo {

namespace {

constexpr const char* TOO_FEW =
    "記憶モデルを合わせるには、2日目以降の復習が 400 回以上、50 語以上の記録が必要です（いま %R 回、%C 語）。";
constexpr const char* BAD_PARAMS = "記憶モデルのパラメータは、範囲内の数 21 個で指定してください。";
constexpr const char* NOT_WRITTEN = "設定ファイルに書けませんでした: ";
constexpr const char* FIT_LOG = "[memory] 記憶モデルを合わせました: ";
constexpr const char* APPLY_LOG = "[memory] memory_params = ";
constexpr int HELD_OUT_EVERY = 5;

// FNV-1a of the key: the same history always falls on the same side, on any machine.
bool held_out(std::string_view reg_no, int64_t branch_no, std::string_view kind) {
  uint64_t h = 1469598103934665603ull;
  const auto mix = [&](std::string_view s) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    // Closes each part with a separator byte. Without it, E1 with branch 12 and E11 with branch 2
    // would both feed "E112" and hash alike.
    h = (h ^ 0x1f) * 1099511628211ull;
  };
  mix(reg_no);
  mix(std::to_string(branch_no));
  mix(kind);
  return h % HELD_OUT_EVERY == 0;
}

json score_json(const FitScore& s) { return json{{"log_loss", s.log_loss}, {"rmse", s.rmse}}; }

// One fit at a time per process; the thread keeps the state alive while it runs.
struct FitJob {
  // The atomics are read and set without the lock; the mutex guards only result.
  std::atomic<bool> running{false}, cancel{false}, cancelled{false};
  std::atomic<int64_t> done{0}, total{0};
  std::mutex mutex;
  json result;  // null until a fit ends
};

FitJob& job() {
  static FitJob j;
  return j;
}

// The pointers lead into the vector given, which must neither go away nor grow while they are in
// use.
std::vector<const FitHistory*> pointers(const std::vector<FitHistory>& histories) {
  std::vector<const FitHistory*> out;
  out.reserve(histories.size());
  for (const auto& h : histories) out.push_back(&h);
  return out;
}

// Runs on its own thread, and its share in data keeps the pointers below valid to the end. The fit
// is handed the default parameters; in_force serves only for the score before.
void run_fit(std::shared_ptr<const FitData> data, MemoryParams in_force, FitOptions options) {
  FitJob& j = job();
  const auto train = pointers(data->train), held = pointers(data->held_out);
  j.total = fit_steps(train, options);
  const auto fitted = fit_params(train, DEFAULT_MEMORY_PARAMS, options, [&](int64_t done, int64_t total) {
    j.done = done;
    j.total = total;
    // False makes the fit stop without a value, which leads to the cancelled branch below.
    return !j.cancel;
  });
  if (fitted) {
    const FitScore before = score_params(held, in_force), after = score_params(held, *fitted);
    json params = json::array();
    for (double v : *fitted) params.push_back(v);
    json result{{"before", score_json(before)}, {"after", score_json(after)}, {"params", std::move(params)},
                {"reviews", data->reviews},     {"cards", data->cards},       {"held_out_reviews", after.reviews}};
    log_write(FIT_LOG + result.dump());
    // The lock is taken only to hand the result over, so fit_progress does not wait while the
    // scores are worked out.
    std::lock_guard lock(j.mutex);
    j.result = std::move(result);
  } else {
    j.cancelled = true;
  }
  // Cleared after the result or the cancelled flag is set, so whoever reads false here finds the
  // outcome already in place.
  j.running = false;
}

// Both marks must stand in the text: replace throws when find comes back without a position.
std::string too_few(const FitData& d) {
  std::string s = TOO_FEW;
  s.replace(s.find("%R"), 2, std::to_string(d.reviews));
  s.replace(s.find("%C"), 2, std::to_string(d.cards));
  return s;
}

}  // namespace

FitData fit_data(core::sql::Db& db) {
  // The order is what the loop lives on: the rows of one history stand together and in time, so a
  // change of key ends a history. The last columns settle the order of rows with the same time.
  auto st = db.prepare(
      "SELECT reg_no, branch_no, kind, result, done_at FROM tests "
      "ORDER BY reg_no, branch_no, kind, done_at, seq, COALESCE(uid, ''), id");
  FitData out;
  std::string reg_no, kind;
  int64_t branch_no = 0;
  FitHistory history;
  core::CivilTime last{};
  // Ends the current history. It is counted whichever side it falls on; a single grade predicts
  // nothing and is dropped. The vector is cleared after the move so that the next history starts
  // empty.
  const auto finish = [&] {
    const int64_t n = predicted_reviews(history);
    if (n > 0) {
      out.reviews += n;
      ++out.cards;
    }
    if (history.size() > 1)
      (held_out(reg_no, branch_no, kind) ? out.held_out : out.train).push_back(std::move(history));
    history.clear();
  };
  bool any = false;
  while (st.step()) {
    const std::string_view r = st.text_view(0), k = st.text_view(2);
    const int64_t b = st.integer(1);
    if (!any || r != reg_no || b != branch_no || k != kind) {
      // Must come before the key is overwritten, because finish() hashes the old one to choose the
      // side.
      if (any) finish();
      reg_no = r;
      kind = k;
      branch_no = b;
      any = true;
    }
    const auto rating = rating_of(st.text_view(3));
    const auto at = core::parse_civil(st.text_view(4));
    // The row is skipped only after its key was taken over, so even an unreadable row ends the
    // history before it.
    if (!rating || !at) continue;
    if (history.empty()) {
      history.push_back({*rating, 0});
      last = *at;
    } else {
      history.push_back({*rating, elapsed_days(last, *at)});
      // A time that reads earlier than the last one does not move it back, which would lengthen
      // the next gap.
      if (at->seconds() >= last.seconds()) last = *at;
    }
  }
  // The last history has no following row to end it.
  if (any) finish();
  return out;
}

json fit_memory_model(const Collection& collection, const FitOptions& options) {
  FitJob& j = job();
  if (j.running) return json{{"ok", true}, {"started", false}};
  auto data = std::make_shared<FitData>();
  {
    auto db = collection.connect();
    *data = fit_data(db);
  }
  const int64_t train_reviews = [&] {
    int64_t n = 0;
    for (const auto& h : data->train) n += predicted_reviews(h);
    return n;
  }();
  // Besides the two minimums, each side needs a predicted review: a training count equal to the
  // total leaves nothing to score on, and 0 leaves nothing to fit.
  if (data->reviews < FIT_MIN_REVIEWS || data->cards < FIT_MIN_CARDS || train_reviews == data->reviews ||
      train_reviews == 0)
    return json{{"ok", false}, {"message", too_few(*data)}};
  // Tests and sets in one step, so of two callers that both passed the check at the top only one
  // starts a thread. The resets below belong to that caller alone.
  if (j.running.exchange(true)) return json{{"ok", true}, {"started", false}};
  j.cancel = false;
  j.cancelled = false;
  j.done = 0;
  j.total = 0;
  {
    std::lock_guard lock(j.mutex);
    j.result = nullptr;
  }
  // Data, parameters and options are handed over as the thread's own, so it never touches the
  // collection.
  std::thread(run_fit, std::shared_ptr<const FitData>(std::move(data)), collection.memory_params(), options).detach();
  return json{{"ok", true}, {"started", true}};
}

// The result of the last finished fit stays readable until the next one starts.
json fit_progress(const Collection& collection) {
  FitJob& j = job();
  json out{{"running", j.running.load()},
           {"done", j.done.load()},
           {"total", j.total.load()},
           {"cancelled", j.cancelled.load()},
           {"custom", collection.memory_params() != DEFAULT_MEMORY_PARAMS}};
  std::lock_guard lock(j.mutex);
  if (!j.result.is_null()) out["result"] = j.result;
  return out;
}

// Only raises the flag, so running may still be true in the reply; the thread stops at its next
// progress call.
json fit_cancel() {
  FitJob& j = job();
  j.cancel = true;
  return json{{"ok", true}, {"running", j.running.load()}};
}

json apply_memory_params(Collection& collection, const json& params) {
  MemoryParams w = DEFAULT_MEMORY_PARAMS;
  const bool defaults = params.is_null() || (params.is_array() && params.empty());
  if (!defaults) {
    if (!params.is_array() || params.size() != w.size()) return json{{"ok", false}, {"message", BAD_PARAMS}};
    for (size_t i = 0; i < w.size(); ++i) {
      if (!params[i].is_number()) return json{{"ok", false}, {"message", BAD_PARAMS}};
      w[i] = params[i].get<double>();
    }
    if (!memory_params_valid(w)) return json{{"ok", false}, {"message", BAD_PARAMS}};
  }
  const std::string line = defaults ? "" : memory_params_line(w);
  // The file is written first: if that fails, the parameters in force stay as they were and agree
  // with the settings.
  try {
    write_setting(config_path(), "memory_params", line);
  } catch (const std::exception& e) {
    return json{{"ok", false}, {"message", NOT_WRITTEN + std::string(e.what())}};
  }
  collection.use_memory_params(w);
  log_write(APPLY_LOG + line);
  return json{{"ok", true}, {"custom", !defaults}};
}

}  // namespace lexo
