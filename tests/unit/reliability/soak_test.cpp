// Eight threads calling a mix of bridge methods on one program folder for a fixed time
// (MIRULEN_SOAK_SECONDS, default 15). Each thread grades only its own cards, so it knows
// how many of their answers must be in the table; the others' edits, imports, exports,
// listings, FAQ saves and moves and backups run against the same database meanwhile.
// Afterwards the database is whole, running numbers are 1..N per card and kind, every
// acknowledged answer is there, and no call failed at all: writers inside one process wait
// for each other in turn, so none gives up on the file's lock.
#include "bridge/dispatch.h"
#include "core/paths.h"
#include "core/sqlite.h"
#include "lexo_app/methods/api.h"
#include "lexo_app/methods/prepare.h"
#include "lexo_app/settings/config.h"
#include "lexo_app/store/db.h"
#include "lexo_app/exchange/word_csv.h"
#include "../lexo_app/support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using lexo::json;
namespace fs = std::filesystem;

constexpr int THREADS = 8;
constexpr int OWN_CARDS = 4;
const std::vector<std::string> KINDS = {"単語", "例文"};

struct Tally {
  std::mutex mutex;
  std::map<std::string, long> calls;      // by method
  std::map<std::string, double> seconds;  // time spent, by method
  std::map<std::string, long> failures;   // by kind of failure
  std::vector<std::string> samples;       // the first texts of unexpected failures

  void call(const std::string& method, double took) {
    std::lock_guard g(mutex);
    ++calls[method];
    seconds[method] += took;
  }
  void fail(const std::string& kind, const std::string& text) {
    std::lock_guard g(mutex);
    ++failures[kind];
    if (samples.size() < 10) samples.push_back(text);
  }
};

bool is_lock_wait(const std::string& text) {
  return text.find("locked") != std::string::npos || text.find("busy") != std::string::npos;
}

std::string card_no(int thread, int k) { return "S" + std::to_string(thread) + "-" + std::to_string(k); }

int soak_seconds() {
  const char* s = std::getenv("MIRULEN_SOAK_SECONDS");
  return s ? std::max(1, std::atoi(s)) : 15;
}

class Soak : public ::testing::Test {
 protected:
  lexo::testing::ProgramDir dir;
  lexo::Api api;
  Tally tally;

  // A method's result, or nullopt after counting a failure. A result with "ok": false is a
  // refusal; `refusal_ok` says whether this call may be refused.
  std::optional<json> call(const std::string& method, const json& args, bool refusal_ok = false) {
    const auto t0 = std::chrono::steady_clock::now();
    bridge::Outcome out = bridge::call_safely(api.registry(), method, args);
    tally.call(method, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (!out.ok) {
      tally.fail(is_lock_wait(out.error) ? "lock wait in " + method : "exception", method + ": " + out.error);
      return std::nullopt;
    }
    const json value = json::parse(out.text);
    if (value.is_object() && value.value("ok", true) == false) {
      if (!refusal_ok)
        tally.fail(is_lock_wait(out.text) ? "lock wait in " + method : "refused", method + ": " + out.text);
      return std::nullopt;
    }
    return value;
  }
};

TEST_F(Soak, EightThreadsOnOneProgramFolder) {
  lexo::prepare(api);

  // Each thread's own cards, and a CSV of shared cards that imports overwrite again and again.
  std::map<std::string, int64_t> ids;
  for (int t = 0; t < THREADS; ++t)
    for (int k = 0; k < OWN_CARDS; ++k) {
      auto r = call("save_word", json::array({{{"reg_no", card_no(t, k)}, {"branch_no", 1}, {"word", "w"}}}));
      ASSERT_TRUE(r) << tally.samples.back();
      ids[card_no(t, k)] = (*r)["id"].get<int64_t>();
    }
  const fs::path csv = dir.path() / "shared.csv";
  std::vector<core::csv::Row> rows = {{lexo::CSV_COLS.begin(), lexo::CSV_COLS.end()}};
  for (int i = 1; i <= 200; ++i)
    rows.push_back({"I" + std::to_string(i), "1", "A", "word" + std::to_string(i), "", "意味", "", "", "", ""});
  lexo::write_excel_csv(csv, rows);
  call("faq_save", json::array({{{"question", "最初の質問"}, {"answer", "答え"}, {"category", "c"}}}));

  // answers[t][card,kind]: acknowledged answers minus acknowledged undos.
  std::vector<std::map<std::pair<std::string, std::string>, long>> answers(THREADS);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&, t] {
      std::mt19937 rng(1234 + t);
      auto pick = [&](int n) { return int(rng() % n); };
      while (!stop) {
        const std::string card = card_no(t, pick(OWN_CARDS));
        const std::string kind = KINDS[pick(2)];
        const int roll = pick(100);
        if (roll < 35) {
          const std::string grade = lexo::LEVELS[pick(4)];
          if (call("test_answer", json::array({card, 1, kind, grade}))) ++answers[t][{card, kind}];
        } else if (roll < 45) {
          long& n = answers[t][{card, kind}];
          if (call("test_undo", json::array({card, 1, kind}), n == 0)) --n;
        } else if (roll < 53) {
          call("toggle_check", json::array({ids[card_no(pick(THREADS), pick(OWN_CARDS))], pick(2) == 1}));
        } else if (roll < 60) {
          call("save_word", json::array({{{"id", ids[card]},
                                          {"reg_no", card},
                                          {"branch_no", 1},
                                          {"word", "w"},
                                          {"note", "edit " + std::to_string(rng())}}}));
        } else if (roll < 64) {
          call("import_csv", json::array({csv.string(), pick(2) == 1}));
        } else if (roll < 68) {
          call("export_csv", json::array({pick(2) ? "tests" : "words"}));
        } else if (roll < 78) {
          const char* lists[] = {"list_words", "test_log", "data_status", "faq_list"};
          call(lists[pick(4)], json::array());
        } else if (roll < 84) {
          call("faq_save", json::array({{{"question", "質問 " + std::to_string(t) + "-" + std::to_string(rng())},
                                         {"answer", "答え"},
                                         {"category", "c"}}}));
        } else if (roll < 90) {
          if (auto list = call("faq_list", json::array());
              list && (*list)["items"].is_array() && !(*list)["items"].empty()) {
            const auto& items = (*list)["items"];
            call("faq_move", json::array({items[pick(int(items.size()))]["id"], pick(2) ? 1 : -1}), true);
          }
        } else if (roll < 92) {
          call("backup", json::array());
        } else {
          call("word_detail", json::array({ids[card]}));
        }
      }
    });
  std::this_thread::sleep_for(std::chrono::seconds(soak_seconds()));
  stop = true;
  for (auto& th : threads) th.join();

  auto db = lexo::connect(lexo::db_path());
  auto check = db.prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check.step());
  EXPECT_EQ(check.text(0), "ok");

  // Running numbers: per card and kind exactly 1..N.
  auto groups = db.prepare(
      "SELECT reg_no, branch_no, kind, COUNT(*), MIN(seq), MAX(seq), COUNT(DISTINCT seq) FROM tests "
      "GROUP BY reg_no, branch_no, kind");
  long numbered_groups = 0;
  while (groups.step()) {
    ++numbered_groups;
    const int64_t n = groups.integer(3);
    EXPECT_EQ(groups.integer(4), 1) << groups.text(0) << " " << groups.text(2);
    EXPECT_EQ(groups.integer(5), n) << groups.text(0) << " " << groups.text(2);
    EXPECT_EQ(groups.integer(6), n) << groups.text(0) << " " << groups.text(2);
  }
  long acknowledged = 0;
  auto count = db.prepare("SELECT COUNT(*) FROM tests WHERE reg_no = ? AND branch_no = 1 AND kind = ?");
  for (int t = 0; t < THREADS; ++t)
    for (const auto& [key, n] : answers[t]) {
      count.reset();
      count.bind_all(key.first, key.second);
      ASSERT_TRUE(count.step());
      EXPECT_EQ(count.integer(0), n) << key.first << " " << key.second;
      acknowledged += n;
    }
  // Every export the soak wrote reads back as a whole word or test file.
  long exports = 0;
  for (const auto& e : fs::directory_iterator(lexo::export_dir())) {
    if (e.path().extension() != ".csv") continue;
    ++exports;
    const std::string bytes = core::read_file(e.path());
    EXPECT_EQ(bytes.rfind("\r\n"), bytes.size() - 2) << e.path();
  }

  long calls = 0;
  for (const auto& [m, n] : tally.calls) calls += n;
  std::cout << "soak: " << soak_seconds() << " s, " << THREADS << " threads, " << calls << " calls, " << acknowledged
            << " answers standing in " << numbered_groups << " numbered groups, " << exports
            << " export files, integrity_check ok\n";
  for (const auto& [m, n] : tally.calls)
    std::cout << "  calls " << m << ": " << n << ", " << tally.seconds[m] / n * 1000 << " ms each on average\n";
  for (const auto& [k, n] : tally.failures) std::cout << "  failures " << k << ": " << n << "\n";
  for (const auto& s : tally.samples) std::cout << "  e.g. " << s << "\n";
  EXPECT_TRUE(tally.failures.empty()) << tally.failures.begin()->first;
}

}  // namespace
