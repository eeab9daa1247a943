/*
 * Writes the merged state out as one snapshot file, and deletes this machine's files that
 * snapshots have made redundant. The two halves meet in the header's covers map, from machine to
 * last journal seq: write_snapshot fills it, and prune_own_files reads it back from each machine's
 * newest snapshot.
 */
#include "lexo_app/sync/sync_snapshot.h"

#include "lexo_app/settings/version.h"
#include "lexo_app/sync/hlc.h"
#include "lexo_app/sync/journal_file.h"
#include "lexo_app/sync/sync_apply.h"
#include "lexo_app/sync/sync_folder.h"
#include "lexo_app/sync/sync_state.h"

#include <algorithm>
#include <limits>

namespace lexo {

using nlohmann::json;
namespace fs = std::filesystem;

uint64_t write_snapshot(core::sql::Db& db, const SnapshotPlace& place) {
  json covers = json::object();
  for (const auto& [id, seq] : applied_through(db)) covers[id] = seq;
  // Set after the loop, so this machine's own last journal wins over any entry applied_through
  // gave for it.
  covers[place.machine] = place.journal_seq;
  const json header{{"mirulen_sync", JOURNAL_FORMAT},
                    {"app_version", APP_VERSION},
                    {"machine", place.machine},
                    {"name", place.name},
                    {"kind", "snapshot"},
                    {"seq", place.snapshot_seq},
                    {"covers", covers}};
  JournalWriter writer(*place.own, journal_file_name(true, place.snapshot_seq), header);
  // Dumping reads only; the clock is not moved.
  Hlc unused(place.machine, "", 0);
  SyncState(db, unused, 0, 0).dump([&](const json& change) { writer.add(change); });
  return writer.finish();
}

int prune_own_files(const SnapshotPlace& place) {
  // How far every machine's newest snapshot covers this one's journals; a machine without a
  // snapshot covers none of them.
  int64_t covered = std::numeric_limits<int64_t>::max();
  for (const auto& id : machine_ids(place.root)) {
    int64_t through = 0;
    const auto files = machine_files(place.root, id);
    // Taking the last snapshot listed as the newest needs machine_files to list by ascending seq.
    const auto newest = std::find_if(files.rbegin(), files.rend(), [](const SyncFile& f) { return f.snapshot; });
    if (newest != files.rend())
      if (auto header = read_journal_header(newest->path)) {
        const json covers = header->value("covers", json::object());
        if (covers.is_object() && covers.contains(place.machine) && covers[place.machine].is_number_integer())
          through = covers[place.machine].get<int64_t>();
      }
    // The machine furthest behind decides: with 7, 4 and 9, covered is 4, so journal 4 may go and
    // 5 stays. One machine at 0 holds back every journal from 1 on.
    covered = std::min(covered, through);
  }
  int removed = 0;
  const auto own = machine_files(place.root, place.machine);
  const auto newest_own = std::find_if(own.rbegin(), own.rend(), [](const SyncFile& f) { return f.snapshot; });
  for (const SyncFile& f : own) {
    const bool old_snapshot = f.snapshot && newest_own != own.rend() && f.seq < newest_own->seq;
    const bool covered_journal = !f.snapshot && f.seq <= covered;
    std::error_code ec;
    // With ec, a failed removal returns false instead of throwing: the file stays uncounted, and a
    // later call can try again.
    if ((old_snapshot || covered_journal) && fs::remove(f.path, ec)) ++removed;
  }
  return removed;
}

}  // namespace lexo
