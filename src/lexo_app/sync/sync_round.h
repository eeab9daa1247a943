// Study on several machines through a folder that a file-sync tool (Syncthing, a network share)
// replicates. Each machine writes its own changes to the study tables as files in a folder of
// its own under <sync_folder>/mirulen/, never into another's, and joins every other machine's
// files into its collection. The join is a merge of states, so every machine reaches the same
// collection whatever order the files arrive in, and a file applied twice changes nothing.
#pragma once

#include "lexo_app/store/collection.h"

#include <nlohmann/json.hpp>

namespace lexo {

using json = nlohmann::ordered_json;

// One round: this machine's changes written, every new file of the others applied.
// {ok, written (changes written), files_written, applied (files applied), changes_applied,
//  skipped: [{file, reason}], message}. Sync off (no folder): ok with nothing done.
// A folder that is missing or cannot be written: ok false with a message; nothing changes.
// {removed: {cards, answers}, held} as well; and `waiting_first` true when this collection never
// synced and no other machine wrote to the folder yet: it then writes nothing until
// sync_first_machine().
json sync_now(const Collection& collection);

// {ok, folder, machine: {id, name}, machines: [{id, name, files, last_file_at}],
//  last_sync, skipped: [{file, reason}], refused: [{file, reason, changes}],
//  held: [{file, machine, name, cards, answers}], waiting_first, message}
json sync_status(const Collection& collection);

// The learner says this is the first machine of the folder: its collection goes out. Runs a round.
json sync_first_machine(const Collection& collection);

// The learner's answer for a held file (its `file` as sync_status gives it): "apply" takes a
// backup of the database and applies it; "keep" applies it and sends the cards and answers it
// would take away back to every machine. Runs a round.
json sync_decide(const Collection& collection, const json& file, const json& choice);

// The folder set, empty when sync is off.
std::string sync_folder(const Collection& collection);

// Sets the folder (empty: sync off); a folder that does not exist or cannot be written is
// refused with a message and the setting stays. {ok, folder, message}
json save_sync_folder(const Collection& collection, const json& folder);

}  // namespace lexo
