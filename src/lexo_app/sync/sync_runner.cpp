#include "lexo_app/sync/sync_runner.h"

#include "core/sqlite.h"
#include "lexo_app/settings/log.h"
#include "lexo_app/store/db.h"
#include "lexo_app/sync/sync_dir.h"
#include "lexo_app/sync/sync_folder.h"
#include "lexo_app/sync/sync_round.h"

#include <exception>

namespace lexo {

namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

constexpr const char* ROUND_FAILED = "同期できませんでした: ";
constexpr const char* WATCH_FAILED = "同期フォルダの変化を見張れません（30 秒ごとの同期は続けます）: ";

}  // namespace

SyncRunner::SyncRunner(const Collection& collection, Applied on_applied, SyncTimes times)
    : collection_(collection),
      on_applied_(std::move(on_applied)),
      times_(times),
      thread_([this](std::stop_token stop) { run(stop); }) {}

SyncRunner::~SyncRunner() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void SyncRunner::wake() {
  std::lock_guard lock(mutex_);
  woken_ = true;
  cv_.notify_all();
}

void SyncRunner::changed() {
  std::lock_guard lock(mutex_);
  changed_ = true;
  last_change_ = steady::now();
  cv_.notify_all();
}

void SyncRunner::run(std::stop_token stop) {
  do {
    round();
  } while (wait_for_turn(stop, steady::now() + times_.period));
  watch_.reset();
}

bool SyncRunner::wait_for_turn(std::stop_token stop, steady::time_point next_tick) {
  std::unique_lock lock(mutex_);
  // What this machine's own round wrote is no news; another machine's files that came in the
  // same moments are taken by the next tick.
  changed_ = false;
  for (;;) {
    if (stop.stop_requested()) return false;
    const steady::time_point now = steady::now();
    const steady::time_point settled = last_change_ + times_.settle;
    if (woken_ || now >= next_tick || (changed_ && now >= settled)) break;
    const steady::time_point seen = last_change_;
    // Every further change starts the quiet time again; the tick comes regardless.
    cv_.wait_until(lock, stop, changed_ ? std::min(next_tick, settled) : next_tick,
                   [&] { return woken_ || last_change_ != seen; });
  }
  woken_ = false;
  changed_ = false;
  return true;
}

void SyncRunner::round() {
  std::string failure;
  std::string folder;
  try {
    folder = sync_folder(collection_);
    const json result = sync_now(collection_);
    if (result.value("ok", false)) {
      // A file newly held asks the learner: the panel is drawn again as for changes come in.
      if (result.value("applied", 0) > 0 || result.value("held", 0) > 0) on_applied_(result);
    } else {
      failure = result.value("message", "");
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // Armed after the round, which may have made the folder, and again at every round, so a
  // changed setting or a folder removed and made again is followed.
  follow(folder);
  say_once(last_failure_, failure.empty() ? failure : ROUND_FAILED + failure);
}

void SyncRunner::follow(const std::string& folder) {
  watch_.reset();
  if (folder.empty()) return;
  const fs::path shared = fs::path(folder) / SYNC_SUBFOLDER;
  std::string failure;
  try {
    // A folder that is a link, or that others may write, is not followed.
    open_sync_folder(shared, false);
    watch_ = platform::watch_folder(shared, [this] { changed(); });
  } catch (const SyncFolderRefused&) {
    // Missing, or refused: the round says why.
  } catch (const std::exception& e) {
    failure = WATCH_FAILED + std::string(e.what());
  }
  say_once(last_watch_failure_, failure);
}

// A folder that stays missing fails every round: the log says so once, until it changes.
void SyncRunner::say_once(std::string& last, const std::string& text) {
  if (!text.empty() && text != last) log_write(text);
  last = text;
}

}  // namespace lexo
