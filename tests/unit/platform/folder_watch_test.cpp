// The folder watch on real folders: every kind of change under the root is told, in folders
// that were there at the start and in folders that came later, made in place or moved in.
#include "temp_dir.h"
#include "platform/folder_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Counts the calls; waits for the next one.
class Changes {
 public:
  // Calls are counted under the lock and not just signalled, so one that comes before wait() is
  // entered is not lost: wait() looks at the count before it sleeps.
  void seen() {
    std::lock_guard lock(mutex_);
    ++count_;
    cv_.notify_all();
  }
  // True when a call came since the last forget().
  bool wait() {
    std::unique_lock lock(mutex_);
    // Returns at once when the count is already above zero, otherwise after at most 5 seconds. The
    // result is the condition's last value, so false means that no call came in time.
    return cv_.wait_for(lock, 5s, [&] { return count_ > 0; });
  }
  // Drops the calls already counted, so that they cannot pass for the answer to the next step.
  void forget() {
    std::lock_guard lock(mutex_);
    count_ = 0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_ = 0;
};

// The temporary stream closes at the end of the statement, so the text is written out when write()
// returns. An existing file is emptied first.
void write(const fs::path& file, const std::string& text = "x") { std::ofstream(file) << text; }

using Step = std::function<void(const fs::path& root, const fs::path& outside)>;

TEST(FolderWatch, EveryChangeUnderTheRootIsTold) {
  struct Case {
    const char* name;
    Step before;              // the tree when the watch starts
    // They run in order on one tree, so a later step can use the folder an earlier one made.
    std::vector<Step> steps;  // each step must be told
  };
  const Step nothing = [](const fs::path&, const fs::path&) {};
  const std::vector<Case> cases = {
      {"file made in the root", nothing, {[](auto& root, auto&) { write(root / "a.txt"); }}},
      {"file written deep in a folder there at the start",
       [](auto& root, auto&) {
         fs::create_directories(root / "m1" / "deep");
         write(root / "m1" / "deep" / "a.txt");
       },
       {[](auto& root, auto&) { write(root / "m1" / "deep" / "a.txt", "changed"); }}},
      {"file removed", [](auto& root, auto&) { write(root / "gone.txt"); }, {[](auto& root, auto&) {
         fs::remove(root / "gone.txt");
       }}},
      {"file renamed into place, as sync tools finish a file",
       [](auto& root, auto&) {
         fs::create_directories(root / "m1");
         write(root / "m1" / ".part.tmp");
       },
       {[](auto& root, auto&) { fs::rename(root / "m1" / ".part.tmp", root / "m1" / "0001.json"); }}},
      {"folder made later, then a file in it",
       nothing,
       {[](auto& root, auto&) { fs::create_directory(root / "m2"); },
        [](auto& root, auto&) { write(root / "m2" / "a.txt"); }}},
      {"tree moved in with folders of its own, then a file deep in it",
       [](auto&, auto& outside) { fs::create_directories(outside / "m3" / "deep"); },
       {[](auto& root, auto& outside) { fs::rename(outside / "m3", root / "m3"); },
        [](auto& root, auto&) { write(root / "m3" / "deep" / "a.txt"); }}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir temp("folder_watch_");
    const fs::path root = temp.path() / "root";
    const fs::path outside = temp.path() / "outside";
    fs::create_directories(root);
    fs::create_directories(outside);
    // Done before the watch exists, so these folders and files belong to the tree it starts with.
    c.before(root, outside);
    // Declared before watch and so destroyed after it: the callback holds a reference to this
    // object.
    Changes changes;
    const auto watch = platform::watch_folder(root, [&] { changes.seen(); });
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i + 1));
      changes.forget();
      c.steps[i](root, outside);
      EXPECT_TRUE(changes.wait());
    }
  }
}

TEST(FolderWatch, ARootThatIsNoFolderIsRefused) {
  test_support::TempDir temp("folder_watch_");
  write(temp.path() / "file.txt");
  // Two ways to be no folder: a path with nothing at it, and a path that holds a regular file.
  for (const fs::path& root : {temp.path() / "missing", temp.path() / "file.txt"}) {
    SCOPED_TRACE(root.string());
    EXPECT_THROW(platform::watch_folder(root, [] {}), std::runtime_error);
  }
}

}  // namespace
