#include "lexo_app/sync/sync_apply.h"

#include "core/fill.h"
#include "lexo_app/settings/log.h"
#include "lexo_app/settings/version.h"
#include "lexo_app/sync/journal_file.h"

#include <algorithm>
#include <set>

namespace lexo {

using nlohmann::json;

namespace {

constexpr const char* MSG_NOT_SYNC = "同期ファイルではありません";
constexpr const char* MSG_NEWER = "新しい版の Mirulen（%s）で書かれたファイルです。Mirulen を新しくすると読めます";
constexpr const char* MSG_DAMAGED = "壊れているか、書き終わっていないファイルです";
constexpr const char* LOG_REFUSED = "同期: %s の変更 %d 件を取り込みませんでした: %s";
constexpr const char* LOG_HELD = "同期: %s は単語 %d 語、記録 %d 件を消すので、どうするか聞くまで止めています";

// Checks a file's header against where it lies; a newer format is refused naming the program.
void check_header(const json& header, const SyncFile& file) {
  const auto format = header.find("mirulen_sync");
  if (format == header.end() || !format->is_number_integer()) throw JournalUnreadable(MSG_NOT_SYNC);
  if (format->get<int64_t>() > JOURNAL_FORMAT) {
    const auto v = header.find("app_version");
    const std::string version = v != header.end() && v->is_string() && v->get_ref<const std::string&>().size() <= 32
                                    ? v->get<std::string>()
                                    : std::string("?");
    throw JournalUnreadable(core::fill(MSG_NEWER, {version}));
  }
  if (header.value("machine", json()) != json(file.machine) || header.value("seq", json()) != json(file.seq) ||
      header.value("kind", json()) != json(file.snapshot ? "snapshot" : "journal"))
    throw JournalUnreadable(MSG_DAMAGED);
}

// The name a header gives its machine, kept short.
std::string machine_name(const json& header) {
  const auto n = header.find("name");
  if (n == header.end() || !n->is_string()) return "";
  const std::string& name = n->get_ref<const std::string&>();
  return name.size() <= 200 ? name : name.substr(0, 200);
}

int64_t count_of(core::sql::Db& db, const char* sql) {
  auto st = db.prepare(sql);
  st.step();
  return st.integer(0);
}

class Applier {
 public:
  Applier(core::sql::Db& db, SyncState& state, std::string now, bool hold_removals)
      : db_(db), state_(state), now_(std::move(now)), hold_removals_(hold_removals) {
    if (hold_removals_) {
      card_limit_ = removal_limit(count_of(db, "SELECT COUNT(*) FROM words"));
      answer_limit_ = removal_limit(count_of(db, "SELECT COUNT(*) FROM tests"));
    }
    for (auto st = db_.prepare("SELECT machine, name FROM sync_files"); st.step();)
      applied_.emplace(st.text(0), st.text(1));
    for (auto st = db_.prepare("SELECT machine, through FROM sync_covered"); st.step();)
      covered_[st.text(0)] = st.integer(1);
  }

  bool applied(const SyncFile& f) const {
    if (!f.snapshot) {
      const auto c = covered_.find(f.machine);
      if (c != covered_.end() && f.seq <= c->second) return true;
    }
    return applied_.count({f.machine, f.name}) > 0;
  }

  // Reads and joins the whole file; false when it was not applied (unreadable or held).
  bool apply(const SyncFile& f, ApplyCount& count, json* header_out) {
    const std::string file = label(f);
    if (refused_unchanged(file, f)) return false;
    const std::string decision = held_decision(file);
    if (decision == "") return false;  // still waiting for the learner
    db_.exec("SAVEPOINT sync_file");
    const SyncState::Marks marks = state_.marks();
    int64_t changes = 0;
    std::map<std::string, int64_t> refused;  // reason -> changes
    json header;
    SyncState::Removed removed;
    try {
      read_journal(
          f.path,
          [&](const json& h) {
            check_header(h, f);
            header = h;
          },
          [&](const json& line) {
            try {
              state_.join(parse_change(line, state_.rules()));
              ++changes;
            } catch (const BadChange& e) {
              ++refused[e.what()];
            }
          });
      removed = state_.removed_since(marks);
      if (decision == "none" && hold_removals_ && (removed.cards >= card_limit_ || removed.answers >= answer_limit_)) {
        db_.exec("ROLLBACK TO sync_file");
        db_.exec("RELEASE sync_file");
        state_.restore(marks);
        hold(f, header, removed);
        ++count.held;
        count.noted = true;
        return false;
      }
      if (decision == "keep") {
        SyncState::Marks taken = state_.marks();
        for (const auto& uid : marks.cards_removed) taken.cards_removed.erase(uid);
        for (const auto& uid : marks.answers_removed) taken.answers_removed.erase(uid);
        state_.keep(taken);
        removed = {};
      }
      // Written into the tables inside the file's savepoint: a change the tables refuse
      // skips the file whole, as a damaged one does, instead of failing every round after.
      state_.settle();
    } catch (const std::exception& e) {
      // JournalUnreadable and a change the tables refuse alike: nothing of it stays.
      db_.exec("ROLLBACK TO sync_file");
      db_.exec("RELEASE sync_file");
      state_.restore(marks);
      if (skip(file, e.what(), f)) count.noted = true;
      return false;
    }
    mark_applied(f);
    note_refused(file, refused);
    db_.prepare("DELETE FROM sync_held WHERE file = ?").bind_all(file).run();
    db_.prepare(
           "INSERT INTO sync_machines(id, name, last_file_at) VALUES (?, ?, ?) ON CONFLICT(id) DO UPDATE SET "
           "name = excluded.name, last_file_at = excluded.last_file_at")
        .bind_all(f.machine, machine_name(header), now_)
        .run();
    db_.exec("RELEASE sync_file");
    ++count.files;
    count.changes += changes;
    count.cards_removed += removed.cards;
    count.answers_removed += removed.answers;
    if (header_out) *header_out = std::move(header);
    return true;
  }

  // Returns whether the file was not marked before.
  bool mark_applied(const SyncFile& f) {
    if (!applied_.emplace(f.machine, f.name).second) return false;
    db_.prepare("DELETE FROM sync_skipped WHERE file = ?").bind_all(label(f)).run();
    db_.prepare("INSERT OR IGNORE INTO sync_files(machine, name, seq, applied_at) VALUES (?, ?, ?, ?)")
        .bind_all(f.machine, f.name, f.seq, now_)
        .run();
    return true;
  }

  // A machine's own snapshot holds its journals up to `through`; returns whether that is news.
  bool cover(const std::string& machine, int64_t through) {
    int64_t& c = covered_[machine];
    if (through <= c) return false;
    c = through;
    db_.prepare(
           "INSERT INTO sync_covered(machine, through) VALUES (?, ?) ON CONFLICT(machine) DO UPDATE SET "
           "through = excluded.through")
        .bind_all(machine, through)
        .run();
    // Its journals up to there are no longer waited for, whatever became of them.
    for (const char* table : {"sync_skipped", "sync_held"}) {
      std::vector<std::string> gone;
      for (auto st = db_.prepare(std::string("SELECT file FROM ") + table); st.step();) {
        const std::string file = st.text(0);
        const auto f = parse_sync_file_name(file.substr(std::min(file.size(), machine.size() + 1)));
        if (file.rfind(machine + "/", 0) == 0 && f && !f->snapshot && f->seq <= through) gone.push_back(file);
      }
      for (const auto& file : gone)
        db_.prepare(std::string("DELETE FROM ") + table + " WHERE file = ?").bind_all(file).run();
    }
    return true;
  }

 private:
  static std::string label(const SyncFile& f) { return f.machine + "/" + f.name; }

  // A file refused before and not changed since is not read again.
  bool refused_unchanged(const std::string& file, const SyncFile& f) {
    auto st = db_.prepare("SELECT size, mtime FROM sync_skipped WHERE file = ?");
    st.bind_all(file);
    return st.step() && st.integer(0) == static_cast<int64_t>(f.size) && st.integer(1) == f.mtime_ns;
  }

  // "none" for a file not held; "" while the learner has not decided; else the decision.
  std::string held_decision(const std::string& file) {
    auto st = db_.prepare("SELECT decision FROM sync_held WHERE file = ?");
    st.bind_all(file);
    return st.step() ? st.text(0) : std::string("none");
  }

  void hold(const SyncFile& f, const json& header, const SyncState::Removed& removed) {
    db_.prepare(
           "INSERT INTO sync_held(file, machine, name, cards, answers, decision, at) VALUES (?, ?, ?, ?, ?, '', ?) "
           "ON CONFLICT(file) DO NOTHING")
        .bind_all(label(f), f.machine, machine_name(header), removed.cards, removed.answers, now_)
        .run();
    if (db_.changes() > 0)
      log_write(core::fill(LOG_HELD, {label(f), std::to_string(removed.cards), std::to_string(removed.answers)}));
  }

  // Notes the file once per reason, so that a file that stays damaged is logged once and a
  // round that only tries it again writes nothing. Returns whether anything was noted.
  bool skip(const std::string& file, const std::string& reason, const SyncFile& f) {
    auto st = db_.prepare(
        "INSERT INTO sync_skipped(file, reason, at, size, mtime) VALUES (?, ?, ?, ?, ?) ON CONFLICT(file) DO UPDATE "
        "SET reason = excluded.reason, at = excluded.at, size = excluded.size, mtime = excluded.mtime");
    auto before = db_.prepare("SELECT reason FROM sync_skipped WHERE file = ?");
    before.bind_all(file);
    const bool same_reason = before.step() && before.text(0) == reason;
    st.bind_all(file, reason, now_, static_cast<int64_t>(f.size), f.mtime_ns).run();
    if (!same_reason) log_write("同期: " + file + " を読みませんでした: " + reason);
    return true;
  }

  void note_refused(const std::string& file, const std::map<std::string, int64_t>& refused) {
    for (const auto& [reason, n] : refused) {
      db_.prepare(
             "INSERT INTO sync_refused(file, reason, changes, at) VALUES (?, ?, ?, ?) ON CONFLICT(file, reason) DO "
             "UPDATE SET changes = excluded.changes, at = excluded.at")
          .bind_all(file, reason, n, now_)
          .run();
      log_write(core::fill(LOG_REFUSED, {file, std::to_string(n), reason}));
    }
  }

  core::sql::Db& db_;
  SyncState& state_;
  std::string now_;
  bool hold_removals_;
  int64_t card_limit_ = 0, answer_limit_ = 0;
  std::set<std::pair<std::string, std::string>> applied_;
  std::map<std::string, int64_t> covered_;
};

bool covers_nothing_new(const json& covers, std::map<std::string, int64_t>& through, const std::string& self) {
  for (const auto& [id, seq] : covers.items()) {
    if (id == self) continue;
    if (!seq.is_number_integer() || seq.get<int64_t>() > through[id]) return false;
  }
  return true;
}

// What a snapshot's header says it holds of its own writer's journals; 0 for nothing it can say.
int64_t own_cover(const json& header, const std::string& machine) {
  const json covers = header.value("covers", json::object());
  if (!covers.is_object()) return 0;
  const auto c = covers.find(machine);
  return c != covers.end() && c->is_number_integer() && c->get<int64_t>() > 0 ? c->get<int64_t>() : 0;
}

}  // namespace

int64_t removal_limit(int64_t present) { return std::clamp<int64_t>(present / 10, 10, 100); }

std::map<std::string, int64_t> applied_through(core::sql::Db& db) {
  std::map<std::string, int64_t> out;
  for (auto st = db.prepare("SELECT machine, through FROM sync_covered"); st.step();) out[st.text(0)] = st.integer(1);
  for (auto st = db.prepare("SELECT machine, seq FROM sync_files WHERE name LIKE 'j-%' ORDER BY machine, seq");
       st.step();) {
    int64_t& through = out[st.text(0)];
    if (st.integer(1) == through + 1) through = st.integer(1);
  }
  return out;
}

ApplyCount apply_other_machines(core::sql::Db& db, SyncState& state, const std::filesystem::path& root,
                                const std::string& self, const std::string& now, bool hold_removals,
                                const OwnWritten& own) {
  Applier applier(db, state, now, hold_removals);
  ApplyCount count;
  std::vector<SyncFile> files = other_machines_files(root, self);
  for (SyncFile& f : machine_files(root, self))
    if (f.seq > (f.snapshot ? own.snapshot : own.journal)) files.push_back(std::move(f));
  // A skipped or held file its machine has since removed is no longer waited for.
  std::set<std::string> present;
  for (const SyncFile& f : files) present.insert(f.machine + "/" + f.name);
  for (const char* table : {"sync_skipped", "sync_held"}) {
    std::vector<std::string> gone;
    for (auto st = db.prepare(std::string("SELECT file FROM ") + table); st.step();)
      if (!present.count(st.text(0))) gone.push_back(st.text(0));
    for (const auto& file : gone)
      db.prepare(std::string("DELETE FROM ") + table + " WHERE file = ?").bind_all(file).run();
    if (!gone.empty()) count.noted = true;
  }
  std::map<std::string, int64_t> through = applied_through(db);
  // A snapshot first where it covers journals not applied yet: the newest of each machine.
  std::map<std::string, const SyncFile*> newest_snapshot;
  for (const SyncFile& f : files)
    if (f.snapshot) newest_snapshot[f.machine] = &f;
  for (const auto& [machine, f] : newest_snapshot) {
    if (applier.applied(*f)) continue;
    // One that adds nothing to what was applied here is not read: every machine writes one a day.
    json header = read_journal_header(f->path).value_or(json::object());
    json covers = header.value("covers", json::object());
    // This machine's own is read whenever it is past what the collection wrote: it holds what
    // the collection lost, whatever it says of the others.
    if (machine != self && covers.is_object() && !covers.empty() && covers_nothing_new(covers, through, self)) {
      if (applier.mark_applied(*f)) count.noted = true;
      continue;
    }
    if (!applier.apply(*f, count, &header)) continue;
    // Only what the writer says of its own journals counts: what it says of another machine's
    // would let one machine's file hide another's changes.
    if (applier.cover(machine, own_cover(header, machine))) count.noted = true;
  }
  for (const SyncFile& f : files) {
    if (f.snapshot || applier.applied(f)) continue;
    applier.apply(f, count, nullptr);
  }
  return count;
}

}  // namespace lexo
