// Every statement on the test records: the latest results, a card's history, adding and
// taking back a grade, the log with its figures, clearing, the export.
#pragma once

#include "core/sqlite.h"
#include "lexo_app/store/latest_results.h"
#include "lexo_app/store/memory_model.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lexo {

// A card key and kind's records are replayed in the order of their done_at, then their uid as
// text (none reads as empty), then the local id: every machine holding the same records sees
// the same history, whatever order sync brought them in, and its newest is the last of it.
//
// All test records in one read, each key's in that order; the newest record's lapses and
// memory state follow every grade of its key, the state aiming at `retention` with the model's
// parameters `w`. Room is made for `expected_keys` card keys and kinds.
LatestResults latest_results(core::sql::Db& db, double retention, const MemoryParams& w = DEFAULT_MEMORY_PARAMS,
                             size_t expected_keys = 0);
// The same newest records and their lapses, without memory states (memory_made stays false).
LatestResults newest_results(core::sql::Db& db, size_t expected_keys);

struct Record {
  int64_t id = 0;
  std::string reg_no;
  int64_t branch_no = 1;
  std::string kind, done_at, result;
  int64_t seq = 0;
  std::string word, ja;  // of the card, empty when it is gone
  std::string mode;      // the answer mode, empty for self-graded
};

// The same for one card key and kind, memory state made; nullopt when it has no record.
std::optional<Latest> newest_record(core::sql::Db& db, const std::string& reg_no, int64_t branch_no,
                                    const std::string& kind, double retention,
                                    const MemoryParams& w = DEFAULT_MEMORY_PARAMS);

// A card's newest records, newest first.
std::vector<Record> card_records(core::sql::Db& db, const std::string& reg_no, int64_t branch_no, int limit);

// A fresh identity for a record, a card or a machine: 128 random bits as 32 lowercase hex digits.
std::string new_identity();

struct AddedRecord {
  int64_t seq = 0;
  std::string uid;
};
// Adds a grade with running number count + 1 and a fresh identity; returns both. Commits.
AddedRecord add_record(core::sql::Db& db, const std::string& reg_no, int64_t branch_no, const std::string& kind,
                       const std::string& grade, const std::string& now, const std::string& mode = "");
// Removes one record of the card key and kind: the one with this uid, or for an empty uid the
// newest one made on this machine; returns its grade, nullopt when there is no such record.
// Commits.
std::optional<std::string> remove_record(core::sql::Db& db, const std::string& reg_no, int64_t branch_no,
                                         const std::string& kind, const std::string& uid);

// Which records the log shows: a kind and whole days, each empty for no limit, and an answer
// mode, none for every mode.
struct LogRange {
  std::string kind, from, to;
  std::optional<std::string> mode;
};
// Newest first; limit <= 0 for all.
std::vector<Record> log_records(core::sql::Db& db, const LogRange& range, int64_t limit);
// Grade -> count, in grade order.
std::vector<std::pair<std::string, int64_t>> log_grade_counts(core::sql::Db& db, const LogRange& range);
// Per kind, in kind order, of the records in the range that follow an earlier record of the
// same card key and kind (first encounters left out), the model's grades only: how many there
// are and how many of them were recalled (覚えていた or 思い出した).
struct ReviewCount {
  std::string kind;
  int64_t reviews = 0, recalled = 0;
};
std::vector<ReviewCount> log_review_counts(core::sql::Db& db, const LogRange& range);
struct ModeCount {
  std::string mode;
  int64_t count = 0, right = 0;  // right: 覚えていた and 思い出した
};
// Per answer mode, in the order of the modes' texts.
std::vector<ModeCount> log_mode_counts(core::sql::Db& db, const LogRange& range);
// Day ("%Y-%m-%d") -> count, newest day first.
std::vector<std::pair<std::string, int64_t>> log_day_counts(core::sql::Db& db, const LogRange& range, int days);

// The cards of the word list whose first record of `kind` lies in [from, to) (times as stored).
int64_t cards_first_tested(core::sql::Db& db, const std::string& kind, const std::string& from, const std::string& to);

// Removes the records of one kind, or all of them for an empty kind; returns how many. Commits.
int64_t clear_records(core::sql::Db& db, const std::string& kind);

// The test-record export's columns for every record, oldest first.
std::vector<std::vector<std::string>> record_export_rows(core::sql::Db& db);

}  // namespace lexo
