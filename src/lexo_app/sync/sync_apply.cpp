#include "lexo_app/sync/sync_apply.h"

#include "lexo_app/settings/log.h"
#include "lexo_app/settings/version.h"
#include "lexo_app/sync/journal_file.h"

#include <set>

namespace lexo {

using nlohmann::json;

namespace {

// Checks a file's header against where it lies; a newer format is refused naming the program.
void check_header(const json& header, const SyncFile& file) {
  const auto format = header.find("mirulen_sync");
  if (format == header.end() || !format->is_number_integer()) throw JournalUnreadable("同期ファイルではありません");
  if (format->get<int64_t>() > JOURNAL_FORMAT) {
    const std::string version = header.value("app_version", json("?")).is_string()
                                    ? header.value("app_version", std::string("?"))
                                    : std::string("?");
    throw JournalUnreadable("新しい版の Mirulen（" + version +
                            "）で書かれたファイルです。Mirulen を新しくすると読めます");
  }
  if (header.value("machine", json()) != json(file.machine) || header.value("seq", json()) != json(file.seq) ||
      header.value("kind", json()) != json(file.snapshot ? "snapshot" : "journal"))
    throw JournalUnreadable("壊れているか、書き終わっていないファイルです");
}

class Applier {
 public:
  Applier(core::sql::Db& db, SyncState& state, std::string now) : db_(db), state_(state), now_(std::move(now)) {
    for (auto st = db_.prepare("SELECT machine, name FROM sync_files"); st.step();)
      applied_.emplace(st.text(0), st.text(1));
  }

  bool applied(const SyncFile& f) const { return applied_.count({f.machine, f.name}) > 0; }

  // Reads and joins the whole file; false when it could not be applied.
  bool apply(const SyncFile& f, ApplyCount& count, json* header_out) {
    db_.exec("SAVEPOINT sync_file");
    const SyncState::Marks marks = state_.marks();
    int64_t changes = 0;
    json header;
    try {
      read_journal(
          f.path,
          [&](const json& h) {
            check_header(h, f);
            header = h;
          },
          [&](const json& change) {
            state_.join(change);
            ++changes;
          });
      // Written into the tables inside the file's savepoint: a change the tables refuse
      // skips the file whole, as a damaged one does, instead of failing every round after.
      state_.settle();
    } catch (const std::exception& e) {
      // JournalUnreadable, BadChange and a change that is not JSON of ours alike: nothing of it stays.
      db_.exec("ROLLBACK TO sync_file");
      db_.exec("RELEASE sync_file");
      state_.restore(marks);
      if (skip(f, e.what())) count.noted = true;
      return false;
    }
    mark_applied(f);
    const json name = header.value("name", json(""));
    db_.prepare(
           "INSERT INTO sync_machines(id, name, last_file_at) VALUES (?, ?, ?) ON CONFLICT(id) DO UPDATE SET "
           "name = excluded.name, last_file_at = excluded.last_file_at")
        .bind_all(f.machine, name.is_string() ? name.get<std::string>() : std::string(), now_)
        .run();
    db_.exec("RELEASE sync_file");
    ++count.files;
    count.changes += changes;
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

 private:
  static std::string label(const SyncFile& f) { return f.machine + "/" + f.name; }

  // Notes the file once per reason, so that a file that stays damaged is logged once and a
  // round that only tries it again writes nothing. Returns whether anything was noted.
  bool skip(const SyncFile& f, const std::string& reason) {
    auto st = db_.prepare(
        "INSERT INTO sync_skipped(file, reason, at) VALUES (?, ?, ?) ON CONFLICT(file) DO UPDATE SET "
        "reason = excluded.reason, at = excluded.at WHERE reason <> excluded.reason");
    st.bind_all(label(f), reason, now_).run();
    if (db_.changes() == 0) return false;
    log_write("同期: " + label(f) + " を読みませんでした: " + reason);
    return true;
  }

  core::sql::Db& db_;
  SyncState& state_;
  std::string now_;
  std::set<std::pair<std::string, std::string>> applied_;
};

bool covers_nothing_new(const json& covers, std::map<std::string, int64_t>& through, const std::string& self) {
  for (const auto& [id, seq] : covers.items()) {
    if (id == self) continue;
    if (!seq.is_number_integer() || seq.get<int64_t>() > through[id]) return false;
  }
  return true;
}

}  // namespace

std::map<std::string, int64_t> applied_through(core::sql::Db& db) {
  std::map<std::string, int64_t> out;
  for (auto st = db.prepare("SELECT machine, seq FROM sync_files WHERE name LIKE 'j-%' ORDER BY machine, seq");
       st.step();) {
    int64_t& through = out[st.text(0)];
    if (st.integer(1) == through + 1) through = st.integer(1);
  }
  return out;
}

ApplyCount apply_other_machines(core::sql::Db& db, SyncState& state, const std::filesystem::path& root,
                                const std::string& self, const std::string& now) {
  Applier applier(db, state, now);
  ApplyCount count;
  const std::vector<SyncFile> files = other_machines_files(root, self);
  // A skipped file its machine has since removed is no longer waited for.
  std::set<std::string> present;
  for (const SyncFile& f : files) present.insert(f.machine + "/" + f.name);
  std::vector<std::string> gone;
  for (auto st = db.prepare("SELECT file FROM sync_skipped"); st.step();)
    if (!present.count(st.text(0))) gone.push_back(st.text(0));
  for (const auto& file : gone) db.prepare("DELETE FROM sync_skipped WHERE file = ?").bind_all(file).run();
  count.noted = !gone.empty();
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
    if (covers.is_object() && !covers.empty() && covers_nothing_new(covers, through, self)) {
      if (applier.mark_applied(*f)) count.noted = true;
      continue;
    }
    if (!applier.apply(*f, count, &header)) continue;
    covers = header.value("covers", json::object());
    if (!covers.is_object()) continue;
    for (const auto& [id, seq] : covers.items()) {
      if (!is_machine_id(id) || id == self || !seq.is_number_integer()) continue;
      for (int64_t s = through[id] + 1; s <= seq.get<int64_t>(); ++s) {
        SyncFile covered;
        covered.machine = id;
        covered.name = journal_file_name(false, s);
        covered.seq = s;
        if (applier.mark_applied(covered)) count.noted = true;
      }
      through[id] = std::max(through[id], seq.get<int64_t>());
    }
  }
  for (const SyncFile& f : files) {
    if (f.snapshot || applier.applied(f)) continue;
    applier.apply(f, count, nullptr);
  }
  return count;
}

}  // namespace lexo
