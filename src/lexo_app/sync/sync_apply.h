// Joining the files of the other machines into this collection, inside the round's write
// transaction: each file whole or not at all, each at most once.
#pragma once

#include "core/sqlite.h"
#include "lexo_app/sync/sync_folder.h"
#include "lexo_app/sync/sync_state.h"

#include <filesystem>
#include <string>

namespace lexo {

struct ApplyCount {
  int64_t files = 0;    // applied
  int64_t changes = 0;  // in them
  bool noted = false;   // what was applied or skipped here changed
};

// Applies every file of the other machines not applied yet; a file that cannot be read is
// noted in sync_skipped (tried again next round) and logged. A snapshot that adds to what this
// collection holds is read first, and the journals it covers are then taken as applied.
ApplyCount apply_other_machines(core::sql::Db& db, SyncState& state, const std::filesystem::path& root,
                                const std::string& self, const std::string& now);

// Per machine, the highest journal seq up to which every journal was applied here.
std::map<std::string, int64_t> applied_through(core::sql::Db& db);

}  // namespace lexo
