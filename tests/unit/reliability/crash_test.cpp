// Sudden death: lexo_cli killed with SIGKILL at random moments while it imports a large
// word CSV, saves a card or deletes many cards. Each time the database is either untouched
// or holds the whole change, never a part of it, and passes the integrity check.
#include "temp_dir.h"
#include "core/paths.h"
#include "core/sqlite.h"
#include "lexo_app/exchange/word_csv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program; start_cli passes it on so that the child gets this
// process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Must stay above DELETE_IDS: the delete test tells its two outcomes apart by 30000 cards left or
// 20000.
constexpr int IMPORT_ROWS = 30000;
constexpr int DELETE_IDS = 10000;
// MIRULEN_CRASH_RUNS kills per call, default 6.
const int RUNS = [] {
  const char* s = std::getenv("MIRULEN_CRASH_RUNS");
  // atoi gives 0 for text that is no number, and max turns that, like a negative value, into one
  // run.
  return s ? std::max(1, std::atoi(s)) : 6;
}();

pid_t start_cli(const fs::path& base, const std::vector<std::string>& words) {
  std::vector<std::string> argv = {LEXO_CLI, "--base", base.string()};
  argv.insert(argv.end(), words.begin(), words.end());
  std::vector<char*> raw;
  // raw only points into the strings of argv, so argv must not change from here until the spawn;
  // the null pointer ends the list.
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only the child's standard output is dropped; its error output still shows in the test's own.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, LEXO_CLI, &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start lexo_cli");
  return pid;
}

// Also reaps the child. The status is the raw one, to be read with the WIF macros.
int wait_for(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Runs to the end; returns how long it took.
Clock::duration run_cli(const fs::path& base, const std::vector<std::string>& words) {
  const auto t0 = Clock::now();
  const int status = wait_for(start_cli(base, words));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("lexo_cli failed");
  return Clock::now() - t0;
}

// Kills the call after a random part (0..120 %) of its full duration; true when it was
// killed before it ended by itself.
bool kill_during(const fs::path& base, const std::vector<std::string>& words, Clock::duration full, std::mt19937& rng) {
  // The draw is 0 to 1199 thousandths, multiplied before the division to keep precision. With a
  // full run of 500 ms, a draw of 300 waits 150 ms and one of 1100 waits 550 ms, when the call has
  // probably ended.
  const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(full) * (rng() % 1200) / 1000;
  const pid_t pid = start_cli(base, words);
  std::this_thread::sleep_for(delay);
  // A child that has already ended stays a zombie until wait_for(), so its pid cannot have passed
  // to another process and the signal does nothing.
  kill(pid, SIGKILL);
  const int status = wait_for(pid);
  return WIFSIGNALED(status);
}

// A kill inside a write transaction leaves the rollback journal behind for the next opener.
bool hot_journal(const fs::path& base) {
  std::error_code ec;
  // For a missing file file_size returns the largest value, which is above zero, so the error code
  // has to be checked too, and after the call that sets it.
  return fs::file_size(base / "lexo.db-journal", ec) > 0 && !ec;
}

int64_t scalar(const fs::path& base, const std::string& sql) {
  core::sql::Db db((base / "lexo.db").string());
  auto st = db.prepare(sql);
  st.step();
  return st.integer(0);
}

// SQLite answers with the single row "ok" or with rows of problems, so the first row is enough to
// decide.
std::string integrity(const fs::path& base) {
  core::sql::Db db((base / "lexo.db").string());
  auto st = db.prepare("PRAGMA integrity_check");
  st.step();
  return st.text(0);
}

void copy_folder(const fs::path& from, const fs::path& to) {
  // Clearing the target first keeps a journal left by the previous kill from lying beside the
  // fresh database, where SQLite could take it for that database's own.
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

fs::path large_csv(const fs::path& dir) {
  // The header row comes first. The numbers C1 to C30000 are all different, so the imported cards
  // can be counted by their prefix.
  std::vector<core::csv::Row> rows = {{lexo::CSV_COLS.begin(), lexo::CSV_COLS.end()}};
  for (int i = 1; i <= IMPORT_ROWS; ++i)
    rows.push_back({"C" + std::to_string(i), "1", "A", "word" + std::to_string(i), "名詞", "意味", "meaning",
                    "An example.", "例文。", "解説"});
  fs::path csv = dir / "large.csv";
  lexo::write_excel_csv(csv, rows);
  return csv;
}

// base is the prepared state and run the copy that gets killed, made anew for every round. tmp
// must be declared before both, as their paths are built from it.
class Crash : public ::testing::Test {
 protected:
  test_support::TempDir tmp{"lexo_crash_"};
  std::mt19937 rng{std::random_device{}()};
  fs::path base = tmp.path() / "base";
  fs::path run = tmp.path() / "run";

  void SetUp() override {
    fs::create_directories(base);
    run_cli(base, {"data_status"});  // a seeded database
  }
  // The integrity count can be printed as RUNS because a failed ASSERT_EQ in the loop leaves the
  // test before this is reached.
  void report(const char* what, int killed, int in_transaction, int untouched, int whole) {
    std::cout << what << ": " << RUNS << " runs, " << killed << " killed mid-way (" << in_transaction
              << " inside the write transaction), " << untouched << " untouched, " << whole << " whole, " << RUNS
              << " integrity checks ok\n";
  }
};

TEST_F(Crash, ImportIsAllOrNothing) {
  const fs::path csv = large_csv(tmp.path());
  const int64_t before = scalar(base, "SELECT COUNT(*) FROM words");
  const std::vector<std::string> call = {"import_csv", csv.string(), "true"};
  copy_folder(base, run);
  // The undisturbed run gives the duration the kills are spread over, and the check after it
  // proves that the call does its work when left alone.
  const auto full = run_cli(run, call);
  ASSERT_EQ(scalar(run, "SELECT COUNT(*) FROM words WHERE reg_no LIKE 'C%'"), IMPORT_ROWS);

  int killed = 0, in_transaction = 0, untouched = 0, whole = 0;
  for (int i = 0; i < RUNS; ++i) {
    copy_folder(base, run);
    killed += kill_during(run, call, full, rng);
    // Has to come before integrity() and scalar(): the first of them to read the database rolls
    // the journal back and removes it.
    in_transaction += hot_journal(run);
    ASSERT_EQ(integrity(run), "ok");
    const int64_t imported = scalar(run, "SELECT COUNT(*) FROM words WHERE reg_no LIKE 'C%'");
    EXPECT_TRUE(imported == 0 || imported == IMPORT_ROWS) << imported;
    // Whichever way the import ended, the cards that were there before must still be there in the
    // same number.
    EXPECT_EQ(scalar(run, "SELECT COUNT(*) FROM words") - imported, before);
    (imported ? whole : untouched)++;
  }
  report("import_csv", killed, in_transaction, untouched, whole);
}

TEST_F(Crash, SaveWordIsAllOrNothing) {
  const std::vector<std::string> call = {"save_word",
                                         R"({"reg_no":"K1","branch_no":1,"word":"kill","ja":"殺す","note":"whole"})"};
  copy_folder(base, run);
  const auto full = run_cli(run, call);
  const std::string whole_row =
      "SELECT COUNT(*) FROM words WHERE reg_no = 'K1' AND word = 'kill' AND ja = '殺す' AND note = 'whole'";
  ASSERT_EQ(scalar(run, whole_row), 1);

  int killed = 0, in_transaction = 0, untouched = 0, whole = 0;
  for (int i = 0; i < RUNS; ++i) {
    copy_folder(base, run);
    killed += kill_during(run, call, full, rng);
    in_transaction += hot_journal(run);
    ASSERT_EQ(integrity(run), "ok");
    const int64_t any = scalar(run, "SELECT COUNT(*) FROM words WHERE reg_no = 'K1'");
    // Any K1 card must be the complete one: 0 and 0, or 1 and 1. A card saved without its note
    // would give 1 against 0.
    EXPECT_EQ(any, scalar(run, whole_row));
    (any ? whole : untouched)++;
  }
  report("save_word", killed, in_transaction, untouched, whole);
}

TEST_F(Crash, DeleteWordsIsAllOrNothing) {
  // Cards with test records, all deleted in one call.
  run_cli(base, {"import_csv", large_csv(tmp.path()).string(), "true"});
  {
    core::sql::Db db((base / "lexo.db").string());
    // Exactly one record for each card, so that afterwards the counts of cards and records can be
    // compared directly.
    db.exec(
        "INSERT INTO tests(reg_no, branch_no, kind, done_at, result, seq) "
        "SELECT reg_no, branch_no, '単語', '2026-01-01 00:00:00', '覚えていた', 1 FROM words WHERE reg_no LIKE 'C%'");
  }
  std::string ids = "[";
  {
    // The block closes this connection before the folder is copied and the program opens the
    // database.
    core::sql::Db db((base / "lexo.db").string());
    auto st = db.prepare("SELECT id FROM words WHERE reg_no LIKE 'C%' ORDER BY id LIMIT ?");
    st.bind_all(int64_t{DELETE_IDS});
    while (st.step()) ids += (ids.size() > 1 ? "," : "") + std::to_string(st.integer(0));
  }
  ids += "]";
  const std::vector<std::string> call = {"delete_words", ids};
  const std::string left_words = "SELECT COUNT(*) FROM words WHERE reg_no LIKE 'C%'";
  const std::string left_tests = "SELECT COUNT(*) FROM tests WHERE reg_no LIKE 'C%'";
  copy_folder(base, run);
  const auto full = run_cli(run, call);
  ASSERT_EQ(scalar(run, left_words), IMPORT_ROWS - DELETE_IDS);

  int killed = 0, in_transaction = 0, untouched = 0, whole = 0;
  for (int i = 0; i < RUNS; ++i) {
    copy_folder(base, run);
    killed += kill_during(run, call, full, rng);
    in_transaction += hot_journal(run);
    ASSERT_EQ(integrity(run), "ok");
    const int64_t words = scalar(run, left_words);
    EXPECT_TRUE(words == IMPORT_ROWS || words == IMPORT_ROWS - DELETE_IDS) << words;
    // Cards and records must go together: 30000 of both or 20000 of both. 20000 cards with 30000
    // records would be half a delete.
    EXPECT_EQ(scalar(run, left_tests), words);
    (words == IMPORT_ROWS ? untouched : whole)++;
  }
  report("delete_words", killed, in_transaction, untouched, whole);
}

}  // namespace
