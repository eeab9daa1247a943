// Fitting the memory model to the records of a collection: the histories as the model sees
// them, the fit finding a simulated learner, the refusal, the job with its cancel, applying.
#include "lexo_app/study/memory_fit.h"

#include "core/paths.h"
#include "lexo_app/settings/config.h"
#include "lexo_app/store/memory_params.h"
#include "lexo_app/study/review_plan.h"
#include "simulated_learner.h"
#include "study_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <thread>

namespace lexo {
namespace {

using test_support::SimulatedRecord;

// A learner who forgets faster than the average one and gains less from each review.
MemoryParams forgetful() {
  MemoryParams w = DEFAULT_MEMORY_PARAMS;
  // The other entries keep their default values. Entry 20 is the one the tests below hand to
  // recall_after on its own.
  w[0] = 0.1, w[1] = 0.5, w[2] = 0.8, w[8] = 1.2, w[9] = 0.35, w[11] = 1.0, w[20] = 0.45;
  return w;
}

// The result borrows from hs: the vector has to outlive the pointers and must not grow meanwhile,
// or they dangle.
std::vector<const FitHistory*> pointers(const std::vector<FitHistory>& hs) {
  std::vector<const FitHistory*> out;
  for (const auto& h : hs) out.push_back(&h);
  return out;
}

class MemoryFitTest : public testing::StudyTest {
 protected:
  void add(const std::vector<SimulatedRecord>& records) { add_to(col, records); }

  // The records with a card for each, in one transaction.
  static void add_to(const Collection& c, const std::vector<SimulatedRecord>& records) {
    auto db = c.connect();
    // Without an explicit transaction SQLite commits after every insert, which would be slow for
    // the thousands of simulated records.
    db.exec("BEGIN");
    // A card turns up in many records, so OR IGNORE keeps the first insert and lets the repeats
    // pass. Both statements are reset after each run so that they can be bound again.
    auto card = db.prepare(
        "INSERT OR IGNORE INTO words(reg_no, branch_no, word, created_at, updated_at) "
        "VALUES(?, 1, 'w', '2026-01-01 00:00:00', '2026-01-01 00:00:00')");
    auto st = db.prepare("INSERT INTO tests(reg_no, branch_no, kind, done_at, result, seq) VALUES(?, 1, ?, ?, ?, 1)");
    for (const auto& r : records) {
      card.bind_all(r.reg_no).run();
      card.reset();
      st.bind_all(r.reg_no, r.kind, r.done_at, r.grade).run();
      st.reset();
    }
    db.exec("COMMIT");
  }

  FitData data() {
    auto db = col.connect();
    return fit_data(db);
  }

  // Polls for at most 3000 × 10 ms, about 30 seconds plus the calls themselves. On a timeout it
  // records a failure and returns null, so a hanging fit ends the wait instead of blocking the
  // whole run.
  json wait_for_fit() {
    for (int i = 0; i < 3000; ++i) {
      json p = fit_progress(col);
      if (!p["running"].get<bool>()) return p;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the fit did not end";
    return {};
  }
};

TEST_F(MemoryFitTest, HistoriesFollowTheModelsGradesAndDays) {
  add({{"1", "単語", "覚えた", "2026-03-01 08:00:00"},  // unknown grade: skipped
       {"1", "単語", "覚えていた", "2026-03-01 09:00:00"},
       {"1", "単語", "忘れてた", "2026-03-01 21:00:00"},  // same day: no prediction
       {"1", "単語", "思い出した", "2026-03-04 09:00:00"},
       {"1", "単語", "覚えていた", "yesterday"},            // unreadable time: skipped
       {"1", "単語", "覚えていた", "2026-03-02 09:00:00"},  // clock set back: read in time order
       {"1", "単語", "覚えていた", "2026-03-06 07:00:00"},  // counted from 03-04
       {"1", "例文", "覚えていた", "2026-03-01 09:00:00"},  // another kind, a history of one
       {"2", "単語", "初めて出会った", "2026-03-01 09:00:00"},
       {"2", "単語", "覚えていた", "2026-03-11 09:00:00"}});
  // In time order the word history of card 1 is 03-01 09:00, 03-01 21:00, 03-02, 03-04 and 03-06,
  // which gives the gaps 0, 0, 1, 2, 2. The last gap is only 46 hours long but counts as 2,
  // because calendar days are compared.
  const FitData d = data();
  std::vector<FitHistory> all = d.train;
  all.insert(all.end(), d.held_out.begin(), d.held_out.end());
  ASSERT_EQ(all.size(), 2u);
  // Which of the two lists a history lands in is not fixed here, so they are joined and the
  // histories told apart by length: five reviews for card 1, two for card 2.
  std::map<size_t, FitHistory> by_size;
  for (const auto& h : all) by_size[h.size()] = h;
  const FitHistory& one = by_size.at(5);
  const std::vector<int64_t> elapsed = {0, 0, 1, 2, 2};
  const std::vector<Rating> ratings = {Rating::good, Rating::again, Rating::good, Rating::hard, Rating::good};
  for (size_t i = 0; i < one.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(one[i].elapsed, elapsed[i]);
    EXPECT_EQ(one[i].rating, ratings[i]);
  }
  EXPECT_EQ(by_size.at(2)[1].elapsed, 10);
  // Only a review on a later day than the one before it counts: three of card 1 and one of card 2.
  // The lone 例文 answer adds neither a review nor a history.
  EXPECT_EQ(d.reviews, 4);
  EXPECT_EQ(d.cards, 2);
}

TEST_F(MemoryFitTest, PredictionsAreThoseOfTheModelItself) {
  const MemoryParams truth = forgetful();
  const auto records = test_support::simulate_learner(truth, 7, 40, 40);
  add(records);
  // The loss the model's own states give, card by card in the order of adding.
  std::map<std::string, std::optional<MemoryState>> states;
  double loss = 0;
  int64_t reviews = 0;
  for (const auto& r : records) {
    auto& s = states[r.reg_no];
    const auto at = core::parse_civil(r.done_at);
    // The first answer of a card has no state to predict from, and a second one on the same day is
    // not scored. Both still update the state below.
    if (s && at->day > s->last.day) {
      const double p = recall_after(s->stability, static_cast<double>(at->day - s->last.day), truth[20]);
      // Log loss: a predicted recall of 0.9 costs 0.105 if the word was remembered and 2.303 if it
      // was forgotten.
      loss -= std::log(r.grade == "忘れてた" ? 1 - p : p);
      ++reviews;
    }
    // This has to follow the prediction, or the state would already know the answer it is judged
    // on.
    s = next_state(s, r.grade, r.done_at, 0.9, truth);
  }
  const FitData d = data();
  std::vector<const FitHistory*> all = pointers(d.train);
  for (const auto& h : d.held_out) all.push_back(&h);
  const FitScore score = score_params(all, truth);
  ASSERT_EQ(score.reviews, reviews);
  // The scorer may add the cards up in another order than this loop, so the sums can differ in
  // their last bits.
  EXPECT_NEAR(score.log_loss, loss / static_cast<double>(reviews), 1e-9);
}

TEST_F(MemoryFitTest, FitFindsASimulatedLearnerOnHistoriesItNeverSaw) {
  const MemoryParams truth = forgetful();
  add(test_support::simulate_learner(truth, 11, 400, 90));
  const FitData d = data();
  const auto train = pointers(d.train), held = pointers(d.held_out);
  // The comparison below is made on the held-out histories, so there must be enough reviews in
  // them for the differences to mean something.
  ASSERT_GT(score_params(held, truth).reviews, 500);
  // Only the training histories go into the fit. The callback returns true each time, so it does
  // not ask the fit to stop.
  const auto fitted = fit_params(train, DEFAULT_MEMORY_PARAMS, FitOptions{}, [](int64_t, int64_t) { return true; });
  ASSERT_TRUE(fitted);
  // The learner's true parameters set the mark to aim for, since even they cannot predict each
  // single answer.
  const double best = score_params(held, truth).log_loss;
  const double before = score_params(held, DEFAULT_MEMORY_PARAMS).log_loss;
  const double after = score_params(held, *fitted).log_loss;
  // Most of the way from the defaults to what the learner's own parameters achieve.
  EXPECT_LT(after - best, 0.25 * (before - best)) << before << " " << after << " " << best;
  EXPECT_LT(score_params(held, *fitted).rmse, score_params(held, DEFAULT_MEMORY_PARAMS).rmse);
}

TEST_F(MemoryFitTest, RefusesBelowTheMinimumHistory) {
  struct Case {
    const char* what;
    int cards, days;
  };
  // A few cards studied long, and many cards studied too briefly for 400 reviews.
  for (const Case& c : {Case{"49 cards", 45, 200}, Case{"too few reviews", 120, 8}}) {
    SCOPED_TRACE(c.what);
    // Each case gets its own directory and database, so the records of one do not count towards
    // the limits of the other.
    testing::ProgramDir other;
    Collection small{other.path() / "lexo.db", testing::default_settings(other.path())};
    add_to(small, test_support::simulate_learner(DEFAULT_MEMORY_PARAMS, 3, c.cards, c.days));
    auto db = small.connect();
    const FitData d = fit_data(db);
    // Guards the test itself: if the simulator or the limits change so that a case has enough
    // data, it fails here and not with a puzzling message below.
    ASSERT_TRUE(d.cards < FIT_MIN_CARDS || d.reviews < FIT_MIN_REVIEWS);
    const json r = fit_memory_model(small);
    EXPECT_FALSE(r["ok"].get<bool>());
    EXPECT_NE(r["message"].get<std::string>().find("400"), std::string::npos);
    EXPECT_FALSE(fit_progress(small)["running"].get<bool>());
  }
}

TEST_F(MemoryFitTest, AFitRunsInTheBackgroundAndItsResultIsApplied) {
  add(test_support::simulate_learner(forgetful(), 5, 200, 60));
  // Seen from the last day of those records, so that the forecast's days hold reviews.
  StudySettings settings = testing::default_settings(dir.path());
  settings.clock = [] { return *core::parse_local("2026-03-01 12:00:00"); };
  // Opens the same database file as col, into which the records went, but with the fixed clock.
  Collection dated{dir.path() / "lexo.db", settings};
  const std::string forecast_before = review_forecast(dated, "").dump();
  ASSERT_TRUE(fit_memory_model(dated)["started"].get<bool>());
  // The fit was started through dated and is polled through col, so the progress must not hang on
  // one Collection object.
  const json p = wait_for_fit();
  ASSERT_TRUE(p.contains("result"));
  const json& r = p["result"];
  EXPECT_EQ(p["done"], p["total"]);
  EXPECT_LT(r["after"]["log_loss"].get<double>(), r["before"]["log_loss"].get<double>());
  ASSERT_EQ(r["params"].size(), 21u);

  ASSERT_TRUE(apply_memory_params(dated, r["params"])["ok"].get<bool>());
  MemoryParams fitted;
  // The comparisons that follow are exact, so each number has to survive the way through JSON and
  // through the text in the settings file without losing a digit.
  for (size_t i = 0; i < fitted.size(); ++i) fitted[i] = r["params"][i].get<double>();
  EXPECT_EQ(dated.memory_params(), fitted);
  EXPECT_TRUE(fit_progress(dated)["custom"].get<bool>());
  // Read again from the file, so that the next check sees what was written and not a value still
  // held in memory.
  load_config();
  EXPECT_EQ(read_memory_params(conf("memory_params")).w, fitted);
  EXPECT_NE(review_forecast(dated, "").dump(), forecast_before);

  // Null takes the custom parameters away: the model is back at its defaults, the forecast is the
  // earlier one to the letter, and the stored setting is empty.
  ASSERT_TRUE(apply_memory_params(dated, nullptr)["ok"].get<bool>());
  EXPECT_EQ(dated.memory_params(), DEFAULT_MEMORY_PARAMS);
  EXPECT_EQ(review_forecast(dated, "").dump(), forecast_before);
  load_config();
  EXPECT_EQ(conf("memory_params"), "");
}

TEST_F(MemoryFitTest, CancelLeavesNoResultAndTheSettingsAsTheyWere) {
  add(test_support::simulate_learner(forgetful(), 5, 100, 60));
  dir.write_settings("[settings]\r\nreview_retention = 0.85\r\n");
  const std::string settings = core::read_file(config_path());
  FitOptions endless;
  // Far more epochs than can finish during the test, so the job is still running when the second
  // start and the cancel arrive.
  endless.epochs = 1000000;
  ASSERT_TRUE(fit_memory_model(col, endless)["started"].get<bool>());
  EXPECT_FALSE(fit_memory_model(col)["started"].get<bool>());  // one at a time
  fit_cancel();
  // The cancel does not promise that the job has already ended, so the result is read once it
  // reports that it is no longer running.
  const json p = wait_for_fit();
  EXPECT_TRUE(p["cancelled"].get<bool>());
  EXPECT_FALSE(p.contains("result"));
  EXPECT_EQ(core::read_file(config_path()), settings);
}

TEST_F(MemoryFitTest, ApplyRefusesParametersTheModelCannotUse) {
  dir.write_settings("[settings]\nmemory_params =\n");
  json out_of_bounds = json::array(), short_list = json::array(), with_text = json::array();
  // Both lists start as the valid defaults and then get one bad entry each, so a refusal can only
  // come from that entry.
  for (double v : DEFAULT_MEMORY_PARAMS) {
    out_of_bounds.push_back(v);
    with_text.push_back(v);
  }
  out_of_bounds[20] = 0.9;
  with_text[3] = "8.3";
  for (int i = 0; i < 20; ++i) short_list.push_back(1.0);
  for (const json& bad : {out_of_bounds, short_list, with_text, json("1, 2")}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_FALSE(apply_memory_params(col, bad)["ok"].get<bool>());
  }
  // The file is compared whole, so a refused list may not even rewrite the line it would have
  // changed.
  EXPECT_EQ(core::read_file(config_path()), "[settings]\nmemory_params =\n");
  EXPECT_EQ(col.memory_params(), DEFAULT_MEMORY_PARAMS);
}

}  // namespace
}  // namespace lexo
