// The background rounds against a real sync folder shared by two collections, as two machines
// would share it: what another machine writes arrives at the start, when its files land, and
// when the runner is woken after the folder was set; a failing round does not stop it.
#include "../study_fixture.h"

#include "lexo_app/study/editing.h"
#include "lexo_app/sync/sync_round.h"
#include "lexo_app/sync/sync_runner.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lexo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// No tick during a test: only the start, the watch and wake() bring rounds.
constexpr SyncTimes WATCH_ONLY{std::chrono::hours(1), std::chrono::milliseconds(50)};

// The results the runner reported, waited for one by one.
class Applied {
 public:
  SyncRunner::Applied sink() {
    return [this](const json& result) {
      std::lock_guard lock(mutex_);
      results_.push_back(result);
      cv_.notify_all();
    };
  }
  // The n-th result (1-based), or null when it does not come.
  json wait(size_t n) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, 20s, [&] { return results_.size() >= n; });
    return results_.size() >= n ? results_[n - 1] : json();
  }
  size_t count() {
    std::lock_guard lock(mutex_);
    return results_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<json> results_;
};

class SyncRunnerTest : public StudyTest {
 protected:
  SyncRunnerTest() {
    fs::create_directories(other_dir);
    other = std::make_unique<Collection>(other_dir / "lexo.db", default_settings(other_dir));
  }

  void share(const Collection& c, const fs::path& folder) {
    fs::create_directories(folder);
    ASSERT_EQ(save_sync_folder(c, folder.string())["ok"], true);
  }

  // The other machine adds a card and writes its files into the shared folder.
  void other_adds(const std::string& reg_no) {
    ASSERT_EQ(save_word(*other, {{"reg_no", reg_no}, {"word", "w" + reg_no}, {"ja", "訳"}})["ok"], true);
    // It is the first machine of the folder: its files are the ones this one waits for.
    ASSERT_EQ(sync_first_machine(*other)["ok"], true);
  }

  int64_t cards_here(const std::string& reg_no) {
    auto db = col.connect();
    auto st = db.prepare("SELECT COUNT(*) FROM words WHERE reg_no = ?");
    st.bind_all(reg_no);
    st.step();
    return st.integer(0);
  }

  test_support::TempDir shared_temp{"sync_shared_"};
  const fs::path shared = shared_temp.path() / "Sync";
  const fs::path other_dir = dir.path() / "other";
  std::unique_ptr<Collection> other;
  Applied applied;
};

TEST_F(SyncRunnerTest, AnotherMachinesChangesComeAtTheStartAndWhenItsFilesLand) {
  share(col, shared);
  share(*other, shared);
  other_adds("E1");
  SyncRunner runner(col, applied.sink(), WATCH_ONLY);
  const json first = applied.wait(1);
  ASSERT_FALSE(first.is_null());
  EXPECT_GT(first["applied"].get<int>(), 0) << first;
  EXPECT_EQ(cards_here("E1"), 1);

  other_adds("E2");
  const json second = applied.wait(2);
  ASSERT_FALSE(second.is_null()) << "the files that landed brought no round";
  EXPECT_EQ(cards_here("E2"), 1);
}

TEST_F(SyncRunnerTest, AFolderSavedWhileRunningIsTakenUpWhenWoken) {
  share(*other, shared);
  other_adds("E1");
  share(col, shared_temp.path() / "before");
  SyncRunner runner(col, applied.sink(), WATCH_ONLY);
  // The first round, in the folder before, has run: nothing but wake() brings another.
  for (int i = 0; i < 500 && sync_status(col)["last_sync"] == ""; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_NE(sync_status(col)["last_sync"], "");
  share(col, shared);
  runner.wake();
  ASSERT_FALSE(applied.wait(1).is_null());
  EXPECT_EQ(cards_here("E1"), 1);
  EXPECT_EQ(applied.count(), 1u);
}

TEST_F(SyncRunnerTest, AFailingRoundIsLoggedOnceAndTheRunnerCarriesOn) {
  share(col, shared);
  share(*other, shared);
  fs::remove_all(shared);
  const std::string failed = "同期できませんでした: ";
  {
    SyncRunner runner(col, applied.sink(), {20ms, 20ms});
    for (int i = 0; i < 200 && dir.log_text().find(failed) == std::string::npos; ++i) std::this_thread::sleep_for(20ms);
    // Rounds keep failing for a while, each the same way.
    std::this_thread::sleep_for(200ms);
    fs::create_directories(shared);
    other_adds("E1");
    ASSERT_FALSE(applied.wait(1).is_null());
  }
  EXPECT_EQ(cards_here("E1"), 1);
  const std::string log = dir.log_text();
  const auto at = log.find(failed);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(failed, at + 1), std::string::npos) << log;
}

}  // namespace
}  // namespace lexo::testing
