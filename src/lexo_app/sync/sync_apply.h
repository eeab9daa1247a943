// Joining the files of the other machines into this collection, inside the round's write
// transaction: each file whole or not at all, each at most once.
#pragma once

#include "core/sqlite.h"
#include "lexo_app/sync/sync_folder.h"
#include "lexo_app/sync/sync_state.h"

#include <filesystem>
#include <map>
#include <string>

namespace lexo {

struct ApplyCount {
  int64_t files = 0;    // applied
  int64_t changes = 0;  // in them
  int64_t cards_removed = 0, answers_removed = 0;
  int64_t held = 0;    // files waiting for the learner's answer
  bool noted = false;  // what was applied or skipped here changed
};

// Applies every file of the other machines not applied yet. A file that cannot be read is
// noted in sync_skipped and logged, and read again once it changes; a change in it the
// program refuses costs only itself (sync_refused). A file that would take away many of the
// learner's cards or answers is held in sync_held until the learner decides. A snapshot that
// adds to what this collection holds is read first, and its writer's journals it covers are
// then taken as applied. `hold_removals` false for a collection joining with nothing of its own
// in the state yet: it has nothing the others could take away.
//
// This machine's own files numbered past what its collection says it wrote are applied too:
// they hold changes the collection lost (restored from a backup, or a round that died after
// naming its file), which no other machine sends back.
struct OwnWritten {
  int64_t journal = 0, snapshot = 0;  // the last numbers the collection knows it wrote
};
ApplyCount apply_other_machines(core::sql::Db& db, SyncState& state, const std::filesystem::path& root,
                                const std::string& self, const std::string& now, bool hold_removals,
                                const OwnWritten& own);

// Per machine, the highest journal seq up to which every journal is held here.
std::map<std::string, int64_t> applied_through(core::sql::Db& db);

// How many removals a file may bring before it is held: a tenth of what there is, at least
// ten and at most a hundred.
int64_t removal_limit(int64_t present);

}  // namespace lexo
