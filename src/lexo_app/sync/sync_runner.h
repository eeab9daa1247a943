// Rounds of sync while the window is open: one at the start, one every period, one soon after
// another machine's files arrive in the sync folder, and one whenever asked. The folder is read
// from the settings at every round, so a folder saved meanwhile is used, and watched, from the
// next round on; with no folder set a round does nothing.
#pragma once

#include "lexo_app/store/collection.h"
#include "platform/folder_watch.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace lexo {

using json = nlohmann::ordered_json;

struct SyncTimes {
  // Between two rounds when nothing else asks for one.
  std::chrono::milliseconds period{30000};
  // How long the folder must stay quiet after a change before the round: a sync tool brings
  // files one by one, and one round should take them all.
  std::chrono::milliseconds settle{1000};
};

class SyncRunner {
 public:
  // Called on the runner's thread with the round's result whenever a round applied files.
  using Applied = std::function<void(const json& result)>;

  // Starts the thread; the first round follows at once.
  SyncRunner(const Collection& collection, Applied on_applied, SyncTimes times = {});
  // Stops the thread, after the round in progress if there is one.
  ~SyncRunner();
  SyncRunner(const SyncRunner&) = delete;
  SyncRunner& operator=(const SyncRunner&) = delete;

  // Asks for a round now.
  void wake();

 private:
  void run(std::stop_token stop);
  // Waits for the next reason to run a round; false when stopped.
  bool wait_for_turn(std::stop_token stop, std::chrono::steady_clock::time_point next_tick);
  void round();
  // Watches <folder>/mirulen/ afresh; no watch when sync is off or the folder is not there.
  void follow(const std::string& folder);
  void changed();
  // Logs a failure unless it is the one logged last time; an empty text clears it.
  static void say_once(std::string& last, const std::string& text);

  const Collection& collection_;
  Applied on_applied_;
  SyncTimes times_;
  std::mutex mutex_;
  std::condition_variable_any cv_;
  bool woken_ = false;
  bool changed_ = false;
  std::chrono::steady_clock::time_point last_change_;
  std::unique_ptr<platform::FolderWatch> watch_;
  std::string last_failure_;
  std::string last_watch_failure_;
  // Last: the thread starts once everything it uses exists, and stops before it goes.
  std::jthread thread_;
};

}  // namespace lexo
