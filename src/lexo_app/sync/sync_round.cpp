#include "lexo_app/sync/sync_round.h"

#include "core/clock.h"
#include "core/text.h"
#include "lexo_app/settings/config.h"
#include "lexo_app/settings/log.h"
#include "lexo_app/settings/version.h"
#include "lexo_app/store/db.h"
#include "lexo_app/sync/journal_file.h"
#include "lexo_app/sync/sync_dir.h"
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
// Where this collection's id was made: a copy of the program folder elsewhere finds another.
constexpr const char* PREF_HOST = "sync_host";
constexpr const char* PREF_DATABASE = "sync_database";
// Set when the learner said this is the first machine of the folder.
constexpr const char* PREF_FIRST = "sync_first_machine";

constexpr const char* MSG_WAITING_FIRST =
    "同期フォルダに、ほかの機械のファイルがまだ届いていません。ほかの機械ですでに同期しているなら、届くまで待ちます。"
    "この機械が最初の機械なら「この機械が最初」を押してください";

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
  try {
    open_sync_folder(root, true);
  } catch (const SyncFolderRefused& e) {
    return e.what();
  }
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
  OwnFolders folders;   // opened and checked: every file of this machine is written through them
};

// This machine's id, made on first use. A program folder copied to another machine (or
// place) brings the same id along: the collection remembers the host and the database path its
// id was made for, and a copy elsewhere takes an id of its own. The folder's machine.json is
// never asked: anyone who can write the folder could make this machine drop its id every round.
Identity identity(core::sql::Db& db, const Collection& collection, const fs::path& root) {
  Identity me{get_pref(db, PREF_MACHINE), get_pref(db, PREF_NAME, host_name()), "", {}};
  const std::string database = fs::absolute(collection.database()).lexically_normal().string();
  const std::string host = host_name();
  const std::string made_on = get_pref(db, PREF_HOST), made_for = get_pref(db, PREF_DATABASE);
  const bool copied = is_machine_id(me.id) && !made_on.empty() && (made_on != host || made_for != database);
  const std::string now = collection.now_text();
  if (!is_machine_id(me.id) || copied) {
    const std::string old = me.id;
    me.id = new_machine_id();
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
  if (made_on != host) set_pref(db, PREF_HOST, host, now);
  if (made_for != database) set_pref(db, PREF_DATABASE, database, now);
  me.folders = open_own_folders(root, me.id);
  const nlohmann::json mine{
      {"id", me.id}, {"name", me.name}, {"host", host}, {"database", database}, {"app_version", APP_VERSION}};
  // Written only when it changes: the sync engine would carry every rewrite to every machine.
  const auto written = read_json_file(root / me.id / MACHINE_FILE);
  if (!written || *written != mine) write_json_file(me.folders.own, MACHINE_FILE, mine);
  return me;
}

// The next numbers for this machine's files: past the stored counters and past every file of
// its own already in the folder, so a name once written never gets other contents, also after
// a round that failed once its file was named, or in a collection restored from a backup.
struct NextNumbers {
  int64_t journal = 0, snapshot = 0;  // the last ones used
};
NextNumbers last_numbers(core::sql::Db& db, const fs::path& root, const std::string& me) {
  NextNumbers n{pref_number(db, PREF_SEQ), pref_number(db, PREF_SNAPSHOT_SEQ)};
  for (const SyncFile& f : machine_files(root, me)) {
    if (f.snapshot) {
      n.snapshot = std::max(n.snapshot, f.seq);
      // A snapshot took a journal number of its own.
      if (const auto header = read_journal_header(f.path)) {
        const auto covers = header->value("covers", nlohmann::json::object());
        if (covers.is_object() && covers.contains(me) && covers[me].is_number_integer())
          n.journal = std::max(n.journal, covers[me].get<int64_t>());
      }
    } else {
      n.journal = std::max(n.journal, f.seq);
    }
  }
  return n;
}

json skipped_files(core::sql::Db& db) {
  json out = json::array();
  for (auto st = db.prepare("SELECT file, reason FROM sync_skipped ORDER BY file"); st.step();)
    out.push_back(json{{"file", st.text(0)}, {"reason", st.text(1)}});
  return out;
}

// Machine folders the round does not read (a link, another user's, writable by others): noted
// with the changes refused, logged once per reason. Returns whether anything new was noted.
bool note_refused_folders(core::sql::Db& db, const fs::path& root, const std::string& now) {
  bool noted = false;
  for (const FolderRefusal& r : refused_machine_folders(root)) {
    db.prepare("INSERT INTO sync_refused(file, reason, changes, at) VALUES (?, ?, 0, ?) ON CONFLICT DO NOTHING")
        .bind_all(r.path.string(), r.reason, now)
        .run();
    if (db.changes() == 0) continue;
    noted = true;
    log_write("同期: " + r.reason);
  }
  return noted;
}

json refused_changes(core::sql::Db& db) {
  json out = json::array();
  for (auto st = db.prepare("SELECT file, reason, changes FROM sync_refused ORDER BY at DESC, file LIMIT 50");
       st.step();)
    out.push_back(json{{"file", st.text(0)}, {"reason", st.text(1)}, {"changes", st.integer(2)}});
  return out;
}

json held_files(core::sql::Db& db) {
  json out = json::array();
  for (auto st =
           db.prepare("SELECT file, machine, name, cards, answers FROM sync_held WHERE decision = '' ORDER BY file");
       st.step();)
    out.push_back(json{{"file", st.text(0)},
                       {"machine", st.text(1)},
                       {"name", st.text(2)},
                       {"cards", st.integer(3)},
                       {"answers", st.integer(4)}});
  return out;
}

json round_result(bool ok, const std::string& message) {
  return json{{"ok", ok},          {"written", 0},         {"files_written", 0},
              {"applied", 0},      {"changes_applied", 0}, {"skipped", json::array()},
              {"message", message}};
}

// Whether this collection never took part in sync: nothing of it is in the state yet.
bool never_synced(core::sql::Db& db) {
  auto st = db.prepare("SELECT EXISTS (SELECT 1 FROM sync_cards) OR EXISTS (SELECT 1 FROM sync_records)");
  st.step();
  return st.integer(0) == 0;
}

bool capture_on(core::sql::Db& db) {
  auto capture = db.prepare("SELECT active FROM sync_capture");
  return capture.step() && capture.integer(0) == 1;
}

// Writes what collect_local() gives as this machine's next journal; the number is taken only
// when there was something to write.
class JournalOut {
 public:
  JournalOut(const Identity& me, int64_t& seq) : me_(me), seq_(seq) {}
  void add(const nlohmann::json& change) {
    if (!writer_)
      writer_.emplace(me_.folders.own, journal_file_name(false, seq_ + 1),
                      json{{"mirulen_sync", JOURNAL_FORMAT},
                           {"app_version", APP_VERSION},
                           {"machine", me_.id},
                           {"name", me_.name},
                           {"kind", "journal"},
                           {"seq", seq_ + 1}});
    writer_->add(change);
  }
  // Names the file; returns whether there was one.
  bool finish() {
    if (!writer_) return false;
    writer_->finish();
    writer_.reset();
    ++seq_;
    return true;
  }

 private:
  const Identity& me_;
  int64_t& seq_;
  std::optional<JournalWriter> writer_;
};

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
  const std::string now = collection.now_text();
  const int64_t wall_ms = static_cast<int64_t>(collection.now()) * 1000;
  // A change stamped more than a day ahead of this machine's clock is refused.
  const int64_t latest_ms = wall_ms + 86400000;
  Identity me;
  try {
    core::sql::Transaction t(db, true);
    me = identity(db, collection, root);
    t.commit();
  } catch (const SyncFolderRefused& e) {
    return round_result(false, e.what());
  }
  json result = round_result(true, me.message);

  // A collection that never synced, in a folder where no other machine wrote yet, waits for
  // the learner to say it is the first: otherwise a new program folder whose learner saves the
  // folder before the others' files arrive would send its own cards out as the newest.
  const bool others = !other_machines_files(root, me.id).empty();
  if (never_synced(db) && !others && get_pref(db, PREF_FIRST) != "1") {
    result["waiting_first"] = true;
    result["message"] = MSG_WAITING_FIRST;
    remember_round(collection.database(), now);
    return result;
  }

  // Identities are given and committed before any file names them: a round run again after a
  // failure writes the same identities, so nothing doubles.
  {
    core::sql::Transaction t(db, true);
    Hlc hlc(me.id, get_pref(db, PREF_CLOCK), latest_ms);
    SyncState(db, hlc, wall_ms, latest_ms).assign_identities(!capture_on(db));
    t.commit();
  }

  const OwnWritten stored{pref_number(db, PREF_SEQ), pref_number(db, PREF_SNAPSHOT_SEQ)};
  NextNumbers numbers = last_numbers(db, root, me.id);
  int64_t seq = numbers.journal;
  const std::string today = now.substr(0, 10);
  SnapshotPlace place{root, &me.folders.own, me.id, me.name, seq, numbers.snapshot};
  try {
    core::sql::Transaction t(db, true);
    const bool everything = !capture_on(db);
    db.exec("UPDATE sync_capture SET active = 0");
    Hlc hlc(me.id, get_pref(db, PREF_CLOCK), latest_ms);
    // A collection that never synced, joining a folder where others already keep one, brings
    // its cards as the oldest of all changes: the sample cards every new program folder holds,
    // or any card the others already have, take the others' values, and a card they removed
    // stays removed instead of coming back.
    const bool joining = never_synced(db) && others;
    SyncState state(db, hlc, joining ? 0 : wall_ms, latest_ms);
    // Once a day the whole state goes out as a snapshot instead of the round's journal: it
    // holds this round's changes too, and a machine joining later reads it alone. A machine
    // joining took its state from the others' files, which they keep: its first snapshot
    // waits for the next day.
    const bool snapshot = get_pref(db, PREF_SNAPSHOT_DAY) != today && !joining;
    if (joining) set_pref(db, PREF_SNAPSHOT_DAY, today, now);
    JournalOut journal(me, seq);
    int64_t written = 0;
    const auto out = [&](const nlohmann::json& change) {
      ++written;
      if (!snapshot) journal.add(change);
    };
    state.collect_local(everything, out);
    state.settle();
    const ApplyCount applied = apply_other_machines(db, state, root, me.id, now, !joining, stored);
    state.settle();
    // Cards and answers the learner kept against another machine's removal go out again.
    if (state.has_kept()) {
      state.collect_local(false, out);
      state.settle();
    }
    // Files are named before the commit: a round that fails after it writes the same changes
    // again next time under the next number, which joins as a repeat.
    const bool journal_written = journal.finish();
    if (journal_written) set_pref(db, PREF_SEQ, std::to_string(seq), now);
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
    place.journal_seq = seq;
    result["written"] = written;
    result["files_written"] = (journal_written ? 1 : 0) + (snapshot ? 1 : 0);
    result["applied"] = applied.files;
    result["changes_applied"] = applied.changes;
    result["removed"] = json{{"cards", applied.cards_removed}, {"answers", applied.answers_removed}};
    result["held"] = applied.held;
    const bool folders_noted = note_refused_folders(db, root, now);
    // A round that changed nothing commits nothing: every commit makes the window's
    // catalogue load again, and a round runs every half minute.
    if (journal_written || snapshot || everything || applied.files || applied.noted || folders_noted) {
      set_pref(db, PREF_CLOCK, hlc.last(), now);
      set_pref(db, PREF_LAST, now, now);
      db.exec("UPDATE sync_capture SET active = 1");
      t.commit();
    }
  } catch (const JournalNameTaken& e) {
    // This machine's numbering fell behind its own folder while the round ran (another copy
    // of this collection writes there): nothing is overwritten, and the next round counts again.
    log_write(std::string("同期: ") + e.what());
    return round_result(false, e.what());
  }
  remember_round(collection.database(), now);
  // The journals every machine's snapshot covers go.
  prune_own_files(place);
  result["skipped"] = skipped_files(db);
  return result;
}

json sync_first_machine(const Collection& collection) {
  {
    core::sql::Db db = collection.connect();
    set_pref(db, PREF_FIRST, "1", collection.now_text());
  }
  return sync_now(collection);
}

json sync_decide(const Collection& collection, const json& file, const json& choice) {
  const std::string label = file.is_string() ? file.get<std::string>() : std::string();
  const std::string decision = choice.is_string() ? choice.get<std::string>() : std::string();
  if (decision != "apply" && decision != "keep")
    return json{{"ok", false}, {"message", "「apply」か「keep」を選んでください"}};
  {
    core::sql::Db db = collection.connect();
    auto held = db.prepare("SELECT 1 FROM sync_held WHERE file = ? AND decision = ''");
    held.bind_all(label);
    if (!held.step()) return json{{"ok", false}, {"message", "止めている同期ファイルではありません: " + label}};
    held.reset();
    if (decision == "apply") {
      // What the file takes away can be had back from this copy.
      const fs::path target = backup_dir() /
                              ("lexo_" + core::format_local(collection.now(), core::STAMP_FMT) + "_before_sync.db");
      copy_database(collection.database(), target);
      log_write("同期: 消す前の写しを取りました: " + target.string());
    }
    db.prepare("UPDATE sync_held SET decision = ? WHERE file = ?").bind_all(decision, label).run();
  }
  return sync_now(collection);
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
  bool waiting_first = false;
  if (folder.empty()) {
    message = "同期はオフです";
  } else if (auto problem = folder_problem(fs::path(folder), false)) {
    message = *problem;
  } else if (never_synced(db) && get_pref(db, PREF_FIRST) != "1" &&
             other_machines_files(fs::path(folder) / SYNC_SUBFOLDER, get_pref(db, PREF_MACHINE)).empty()) {
    waiting_first = true;
    message = MSG_WAITING_FIRST;
  }
  return json{{"ok", true},
              {"folder", folder},
              {"machine", json{{"id", get_pref(db, PREF_MACHINE)}, {"name", get_pref(db, PREF_NAME, host_name())}}},
              {"machines", std::move(machines)},
              {"last_sync", last_round(collection.database(), get_pref(db, PREF_LAST))},
              {"skipped", skipped_files(db)},
              {"refused", refused_changes(db)},
              {"held", held_files(db)},
              {"waiting_first", waiting_first},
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
