// The fit's side of the comparison with the FSRS project's own optimizer, on one database:
//   simulate DB SEED CARDS DAYS PARAMS  a simulated learner's records (PARAMS: 21 numbers)
//   histories DB                        the training and held-out histories as JSON
//   fit DB                              our fit: its parameters and how long reading and fitting took
//   score DB PARAMS                     held-out log loss and RMSE of any parameters
#include "lexo_app/store/db.h"
#include "lexo_app/store/memory_params.h"
#include "lexo_app/study/memory_fit.h"
#include "simulated_learner.h"

#include <chrono>
#include <iostream>
#include <string>

namespace {

using lexo::json;

// The pointers refer to the elements of hs, which must outlive the result and not be resized while
// it is in use.
std::vector<const lexo::FitHistory*> pointers(const std::vector<lexo::FitHistory>& hs) {
  std::vector<const lexo::FitHistory*> out;
  for (const auto& h : hs) out.push_back(&h);
  return out;
}

// Turns a reported problem into an exception, so that bad parameters end the run through main with
// code 1 instead of being used.
lexo::MemoryParams params_of(const std::string& line) {
  const lexo::ReadParams r = lexo::read_memory_params(line);
  if (!r.problem.empty()) throw std::runtime_error("parameters: " + r.problem);
  return r.w;
}

// Keeps the order of cards and reviews. A history of two reviews becomes [[rating, elapsed],
// [rating, elapsed]], with the rating as its number.
json histories_json(const std::vector<lexo::FitHistory>& hs) {
  json out = json::array();
  for (const auto& h : hs) {
    json reviews = json::array();
    for (const auto& r : h) reviews.push_back(json::array({static_cast<int>(r.rating), r.elapsed}));
    out.push_back(std::move(reviews));
  }
  return out;
}

json score_json(const lexo::FitScore& s) {
  return json{{"log_loss", s.log_loss}, {"rmse", s.rmse}, {"reviews", s.reviews}};
}

// The steady clock does not jump when the system time is set, so the difference is never negative.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A command is matched together with its exact argc, program name included: simulate with its five
// arguments needs 7.
int run(int argc, char** argv) {
  const std::string command = argc > 2 ? argv[1] : "";
  if (command == "simulate" && argc == 7) {
    auto db = lexo::connect(argv[2]);
    // One transaction holds all the inserts, so an exception on the way, such as a DAYS that is no
    // number, leaves nothing committed.
    db.exec("BEGIN");
    auto st = db.prepare("INSERT INTO tests(reg_no, branch_no, kind, done_at, result, seq) VALUES(?, 1, ?, ?, ?, 1)");
    const auto records = test_support::simulate_learner(params_of(argv[6]), std::stoull(argv[3]), std::stoi(argv[4]),
                                                        std::stoi(argv[5]));
    for (const auto& r : records) {
      st.bind_all(r.reg_no, r.kind, r.done_at, r.grade).run();
      // The statement is used again for the next record and has to be reset before new values are
      // bound.
      st.reset();
    }
    db.exec("COMMIT");
    std::cout << json{{"records", records.size()}}.dump() << "\n";
    return 0;
  }
  auto db = lexo::connect(argv[2]);
  if (command == "histories" && argc == 3) {
    const lexo::FitData d = lexo::fit_data(db);
    std::cout << json{{"train", histories_json(d.train)}, {"held_out", histories_json(d.held_out)}}.dump() << "\n";
    return 0;
  }
  if (command == "fit" && argc == 3) {
    const auto start = std::chrono::steady_clock::now();
    const lexo::FitData d = lexo::fit_data(db);
    const double read = seconds_since(start);
    // The fit sees the training histories only. The held-out ones are left to score, which so
    // measures parameters on reviews that did not shape them.
    const auto w = lexo::fit_params(pointers(d.train), lexo::DEFAULT_MEMORY_PARAMS, lexo::FitOptions{},
                                    [](int64_t, int64_t) { return true; });
    // Counted from the same start as read, so it includes the reading: 0.5 s of reading and 2 s of
    // fitting give 0.5 and 2.5.
    const double total = seconds_since(start);
    std::cout
        << json{{"params", *w}, {"read_seconds", read}, {"seconds", total}, {"reviews", d.reviews}, {"cards", d.cards}}
               .dump()
        << "\n";
    return 0;
  }
  if (command == "score" && argc == 4) {
    const lexo::FitData d = lexo::fit_data(db);
    std::cout << score_json(lexo::score_params(pointers(d.held_out), params_of(argv[3]))).dump() << "\n";
    return 0;
  }
  std::cerr << "usage: memory_fit_peer simulate|histories|fit|score DB ...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    // Errors stay off stdout, where the other side expects JSON.
    std::cerr << "memory_fit_peer: " << e.what() << "\n";
    return 1;
  }
}
