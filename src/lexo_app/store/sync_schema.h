// What a collection keeps for sync beside the study tables: a stable identity for every card and
// record (the local ids differ from machine to machine), the merged state that a journal from
// another machine is joined into, and the capture of local writes.
//
// Every write to the study tables, by this program, lexo_cli or another tool, is noted by
// triggers in `sync_outbox` while capture is on: the next round turns the noted rows into
// journal entries. The triggers note only which row changed; the round reads the row as it is
// then, so the journal carries every column the tables have.
#pragma once

#include "core/sqlite.h"

namespace lexo {

// Adds the identity columns (filled for the rows already there), the sync tables and the
// capture triggers where they are missing. Part of every connect.
void migrate_sync(core::sql::Db& db);

// The identity an upgrade gives a card or a record made before it: a copy of one database on
// two machines gives both the same, so the two copies merge instead of doubling.
inline constexpr const char* OLD_CARD_UID_SQL = "'k:' || reg_no || '/' || branch_no";
inline constexpr const char* OLD_RECORD_UID_SQL =
    "'r:' || id || '/' || reg_no || '/' || branch_no || '/' || kind || '/' || done_at";

// The capture's triggers on the cards, as an SQL list: they never fail a statement halfway.
inline constexpr const char* SYNC_CARD_TRIGGERS =
    "('sync_words_added', 'sync_words_changed', 'sync_words_removed', 'sync_words_identity')";

}  // namespace lexo
