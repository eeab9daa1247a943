// A machine's snapshot: the whole merged state in one file, with what it covers, so that a
// machine joining later need not read every journal since the first, and journals behind
// every machine's snapshot can go.
#pragma once

#include "core/sqlite.h"
#include "lexo_app/sync/sync_dir.h"

#include <filesystem>
#include <string>

namespace lexo {

struct SnapshotPlace {
  std::filesystem::path root;  // <sync folder>/mirulen
  const SyncDir* own;          // this machine's folder there, opened and checked
  std::string machine, name;   // this machine
  int64_t journal_seq = 0;     // its last journal
  int64_t snapshot_seq = 0;    // its next snapshot's number
};

// Writes the snapshot of the state as the caller's transaction sees it; returns its size in bytes.
uint64_t write_snapshot(core::sql::Db& db, const SnapshotPlace& place);

// Removes this machine's journals that every machine's newest snapshot covers, and its own
// older snapshots; returns how many files went.
int prune_own_files(const SnapshotPlace& place);

}  // namespace lexo
