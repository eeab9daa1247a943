#include "lexo_app/sync/sync_round.h"

#include "core/text.h"
#include "lexo_app/settings/log.h"
#include "lexo_app/settings/version.h"
#include "lexo_app/store/db.h"
#include "lexo_app/sync/journal_file.h"
#include "lexo_app/sync/sync_apply.h"
#include "lexo_app/sync/sync_folder.h"
#include "lexo_app/sync/sync_snapshot.h"
#include "lexo_app/sync/sync_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <optional>

namespace lexo {

namespace fs = std::filesystem;

namespace {

// The preferences of sync, kept in this collection's settings table: they belong to this
// machine and are never synced.
constexpr const char* PREF_FOLDER = "sync_folder";
constexpr const char* PREF_MACHINE = "sync_machine_id";
constexpr const char* PREF_NAME = "sync_machine_name";
constexpr const char* PREF_CLOCK = "sync_clock";
constexpr const char* PREF_SEQ = "sync_journal_seq";
constexpr const char* PREF_SNAPSHOT_SEQ = "sync_snapshot_seq";
constexpr const char* PREF_SNAPSHOT_DAY = "sync_snapshot_day";
constexpr const char* PREF_LAST = "sync_last";

std::string host_name() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return "Mirulen";
  return buf;
}

int64_t pref_number(core::sql::Db& db, const char* key) {
  const auto n = core::parse_decimal(get_pref(db, key, "0"));
  return n ? static_cast<int64_t>(*n) : 0;
}

// Why a folder cannot be used, or nullopt.
std::optional<std::string> folder_problem(const fs::path& folder, bool try_writing) {
  std::error_code ec;
  if (!folder.is_absolute() || !fs::is_directory(folder, ec)) return "同期フォルダが見つかりません: " + folder.string();
  if (!try_writing)
    return ::access(folder.c_str(), W_OK) == 0
               ? std::nullopt
               : std::optional<std::string>("同期フォルダに書き込めません: " + folder.string());
  const fs::path root = folder / SYNC_SUBFOLDER;
  fs::create_directories(root, ec);
  const fs::path probe = root / (".probe-" + new_machine_id());
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return "同期フォルダに書き込めません: " + folder.string();
  ::close(fd);
  fs::remove(probe, ec);
  return std::nullopt;
}

// One round at a time per database, across the window, lexo_cli and every thread.
class RoundLock {
 public:
  explicit RoundLock(const fs::path& database) {
    const std::string path = database.string() + ".sync-lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw std::runtime_error("同期の鍵ファイルを作れません: " + path);
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~RoundLock() { ::close(fd_); }
  RoundLock(const RoundLock&) = delete;
  RoundLock& operator=(const RoundLock&) = delete;

 private:
  int fd_ = -1;
};

// When each database last had a round in this process. The database itself keeps the time of
// the last round that changed something: writing each quiet round's time there would be a
// commit every half minute.
std::mutex round_times_mutex;
std::map<std::string, std::string> round_times;

void remember_round(const fs::path& database, const std::string& now) {
  std::lock_guard lock(round_times_mutex);
  round_times[database.string()] = now;
}

std::string last_round(const fs::path& database, const std::string& stored) {
  std::lock_guard lock(round_times_mutex);
  const auto it = round_times.find(database.string());
  return it == round_times.end() ? stored : std::max(it->second, stored);
}

struct Identity {
  std::string id, name;
  std::string message;  // when this machine had to take a new id
};

// This machine's id, made on first use. A program folder copied to another machine (or
// place) brings the same id along: the folder of that id then names another host or
// database, and the copy takes an id of its own.
Identity identity(core::sql::Db& db, const Collection& collection, const fs::path& root) {
  Identity me{get_pref(db, PREF_MACHINE), get_pref(db, PREF_NAME, host_name()), ""};
  const std::string database = fs::absolute(collection.database()).lexically_normal().string();
  const auto owner = read_json_file(root / me.id / MACHINE_FILE);
  const bool copied = is_machine_id(me.id) && owner &&
                      (owner->value("host", "") != host_name() || owner->value("database", "") != database);
  if (!is_machine_id(me.id) || copied) {
    const std::string old = me.id;
    me.id = new_machine_id();
    const std::string now = collection.now_text();
    set_pref(db, PREF_MACHINE, me.id, now);
    set_pref(db, PREF_SEQ, "0", now);
    set_pref(db, PREF_SNAPSHOT_SEQ, "0", now);
    set_pref(db, PREF_SNAPSHOT_DAY, "", now);
    if (copied) {
      me.message = "この機械の ID が別の機械と同じでした（プログラムフォルダの写し）。新しい ID " + me.id +
                   " で同期します";
      log_write("同期: " + me.message + "（元の ID " + old + "）");
    }
  }
  fs::create_directories(root / me.id);
  const nlohmann::json mine{
      {"id", me.id}, {"name", me.name}, {"host", host_name()}, {"database", database}, {"app_version", APP_VERSION}};
  // Written only when it changes: the sync engine would carry every rewrite to every machine.
  if (!owner || copied || *owner != mine) write_json_file(root / me.id / MACHINE_FILE, mine);
  return me;
}

json skipped_files(core::sql::Db& db) {
  json out = json::array();
  for (auto st = db.prepare("SELECT file, reason FROM sync_skipped ORDER BY file"); st.step();)
    out.push_back(json{{"file", st.text(0)}, {"reason", st.text(1)}});
  return out;
}

json round_result(bool ok, const std::string& message) {
  return json{{"ok", ok},          {"written", 0},         {"files_written", 0},
              {"applied", 0},      {"changes_applied", 0}, {"skipped", json::array()},
              {"message", message}};
}

}  // namespace

json sync_now(const Collection& collection) {
  core::sql::Db db = collection.connect();
  const std::string folder_text = get_pref(db, PREF_FOLDER);
  if (folder_text.empty()) return round_result(true, "同期はオフです");
  const fs::path folder(folder_text);
  if (auto problem = folder_problem(folder, true)) return round_result(false, *problem);
  const fs::path root = folder / SYNC_SUBFOLDER;
  RoundLock lock(collection.database());
  // A machine joining writes the whole collection in one transaction: with SQLite's small
  // default cache its pages would go to the file and back many times before the commit.
  db.exec("PRAGMA cache_size = -131072");
  const Identity me = identity(db, collection, root);
  const std::string now = collection.now_text();
  const int64_t wall_ms = static_cast<int64_t>(collection.now()) * 1000;

  json result = round_result(true, me.message);
  int64_t seq = pref_number(db, PREF_SEQ);
  const std::string today = now.substr(0, 10);
  SnapshotPlace place{root, me.id, me.name, seq, pref_number(db, PREF_SNAPSHOT_SEQ)};
  {
    core::sql::Transaction t(db, true);
    auto capture = db.prepare("SELECT active FROM sync_capture");
    const bool everything = !capture.step() || capture.integer(0) != 1;
    capture.reset();
    db.exec("UPDATE sync_capture SET active = 0");
    Hlc hlc(me.id, get_pref(db, PREF_CLOCK));
    // A collection that never synced, joining a folder where others already keep one, brings
    // its cards as the oldest of all changes: the sample cards every new program folder holds,
    // or any card the others already have, take the others' values, and a card they removed
    // stays removed instead of coming back.
    auto synced = db.prepare("SELECT EXISTS (SELECT 1 FROM sync_cards) OR EXISTS (SELECT 1 FROM sync_records)");
    synced.step();
    const bool joining = synced.integer(0) == 0 && !other_machines_files(root, me.id).empty();
    synced.reset();
    SyncState state(db, hlc, joining ? 0 : wall_ms);
    // Once a day the whole state goes out as a snapshot instead of the round's journal: it
    // holds this round's changes too, and a machine joining later reads it alone. A machine
    // joining took its state from the others' files, which they keep: its first snapshot
    // waits for the next day.
    const bool snapshot = get_pref(db, PREF_SNAPSHOT_DAY) != today && !joining;
    if (joining) set_pref(db, PREF_SNAPSHOT_DAY, today, now);
    std::optional<JournalWriter> journal;
    int64_t written = 0;
    state.collect_local(everything, [&](const json& change) {
      ++written;
      if (snapshot) return;
      if (!journal)
        journal.emplace(root / me.id, journal_file_name(false, seq + 1),
                        json{{"mirulen_sync", JOURNAL_FORMAT},
                             {"app_version", APP_VERSION},
                             {"machine", me.id},
                             {"name", me.name},
                             {"kind", "journal"},
                             {"seq", seq + 1}});
      journal->add(change);
    });
    state.settle();
    const ApplyCount applied = apply_other_machines(db, state, root, me.id, now);
    state.settle();
    // Files are named before the commit: a round that fails after it writes the same changes
    // again next time, which joins as a repeat; one that committed first could lose them.
    if (journal) {
      journal->finish();
      ++seq;
      place.journal_seq = seq;
      set_pref(db, PREF_SEQ, std::to_string(seq), now);
    }
    if (snapshot) {
      // The snapshot takes a number of this machine's journals without a file of its own, so
      // a machine that applied it is seen to hold what it alone carried.
      ++seq;
      place.journal_seq = seq;
      set_pref(db, PREF_SEQ, std::to_string(seq), now);
      ++place.snapshot_seq;
      write_snapshot(db, place);
      set_pref(db, PREF_SNAPSHOT_SEQ, std::to_string(place.snapshot_seq), now);
      set_pref(db, PREF_SNAPSHOT_DAY, today, now);
    }
    result["written"] = written;
    result["files_written"] = (journal ? 1 : 0) + (snapshot ? 1 : 0);
    result["applied"] = applied.files;
    result["changes_applied"] = applied.changes;
    // A round that changed nothing commits nothing: every commit makes the window's
    // catalogue load again, and a round runs every half minute.
    if (journal || snapshot || everything || applied.files || applied.noted) {
      set_pref(db, PREF_CLOCK, hlc.last(), now);
      set_pref(db, PREF_LAST, now, now);
      db.exec("UPDATE sync_capture SET active = 1");
      t.commit();
    }
  }
  remember_round(collection.database(), now);
  // The journals every machine's snapshot covers go.
  prune_own_files(place);
  result["skipped"] = skipped_files(db);
  return result;
}

std::string sync_folder(const Collection& collection) {
  core::sql::Db db = collection.connect();
  return get_pref(db, PREF_FOLDER);
}

json sync_status(const Collection& collection) {
  core::sql::Db db = collection.connect();
  const std::string folder = get_pref(db, PREF_FOLDER);
  json machines = json::array();
  for (auto st =
           db.prepare("SELECT m.id, m.name, m.last_file_at, (SELECT COUNT(*) FROM sync_files f WHERE f.machine = m.id) "
                      "FROM sync_machines m ORDER BY m.name, m.id");
       st.step();)
    machines.push_back(
        json{{"id", st.text(0)}, {"name", st.text(1)}, {"files", st.integer(3)}, {"last_file_at", st.text(2)}});
  std::string message;
  if (folder.empty()) {
    message = "同期はオフです";
  } else if (auto problem = folder_problem(fs::path(folder), false)) {
    message = *problem;
  }
  return json{{"ok", true},
              {"folder", folder},
              {"machine", json{{"id", get_pref(db, PREF_MACHINE)}, {"name", get_pref(db, PREF_NAME, host_name())}}},
              {"machines", std::move(machines)},
              {"last_sync", last_round(collection.database(), get_pref(db, PREF_LAST))},
              {"skipped", skipped_files(db)},
              {"message", message}};
}

json save_sync_folder(const Collection& collection, const json& folder) {
  const std::string text = folder.is_string() ? core::trim(folder.get<std::string>()) : std::string();
  core::sql::Db db = collection.connect();
  if (text.empty()) {
    // Off: writes are no longer noted; turning it on again compares the tables with the state.
    core::sql::Transaction t(db, true);
    set_pref(db, PREF_FOLDER, "", collection.now_text());
    db.exec("UPDATE sync_capture SET active = 0");
    t.commit();
    return json{{"ok", true}, {"folder", ""}, {"message", "同期をオフにしました"}};
  }
  if (auto problem = folder_problem(fs::path(text), true))
    return json{{"ok", false}, {"folder", get_pref(db, PREF_FOLDER)}, {"message", *problem}};
  core::sql::Transaction t(db, true);
  const std::string now = collection.now_text();
  if (get_pref(db, PREF_FOLDER) != text) {
    // Another folder is another set of machines: what was applied from the old one says
    // nothing of the new, and the first round there writes the whole state for them.
    db.exec("DELETE FROM sync_files; DELETE FROM sync_machines; DELETE FROM sync_skipped");
    set_pref(db, PREF_SNAPSHOT_DAY, "", now);
  }
  set_pref(db, PREF_FOLDER, text, now);
  t.commit();
  return json{{"ok", true}, {"folder", text}, {"message", "同期フォルダを保存しました"}};
}

}  // namespace lexo
