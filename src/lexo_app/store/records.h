// Every statement on the test records: the latest results, a card's history, adding and
// taking back a grade, the log with its figures, clearing, the export.
#pragma once

#include "core/sqlite.h"
#include "lexo_app/store/memory_model.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lexo {

struct Latest {
  std::string result;
  std::string done_at;
  // From every grade of this card key and kind in the order of adding; none when no grade
  // is one the model knows. Only meaningful where memory_made: reading the whole history
  // for it costs more than everything else a load reads.
  std::optional<MemoryState> memory;
  bool memory_made = false;
};

// Card key and test kind -> the record with the highest id. An open hash of the keys over one
// array of entries: a catalogue has tens of thousands of keys, and a load sees each key once
// per record, hundreds of thousands of times.
class LatestResults {
 public:
  // A new, empty entry for this key; nullptr when the key has one. Adding may move every entry.
  Latest* add(std::string_view reg_no, int64_t branch_no, std::string_view kind);
  const Latest* find(std::string_view reg_no, int64_t branch_no, std::string_view kind) const;
  void set(std::string_view reg_no, int64_t branch_no, std::string_view kind, Latest latest) {
    at(reg_no, branch_no, kind) = std::move(latest);
  }
  // Removing may move another entry.
  void erase(std::string_view reg_no, int64_t branch_no, std::string_view kind);
  size_t size() const { return entries_.size(); }
  // Room for this many keys without moving any entry.
  void reserve(size_t keys);
  // Takes the memory states not made yet from `full` (of the same records).
  void take_memory(const LatestResults& full);
  // Sets the memory state of an existing entry, marking it made.
  void set_memory(std::string_view reg_no, int64_t branch_no, std::string_view kind,
                  std::optional<MemoryState> memory);

 private:
  struct Entry {
    uint64_t hash;
    std::string reg_no;
    int64_t branch_no;
    std::string kind;
    Latest latest;
  };
  struct Slot {
    uint64_t hash = 0;
    uint32_t entry = 0;  // index into entries_ + 1; 0 for an empty slot
  };
  // The entry of this key, added empty when there is none.
  Latest& at(std::string_view reg_no, int64_t branch_no, std::string_view kind);
  static uint64_t hash_of(std::string_view reg_no, int64_t branch_no, std::string_view kind);
  // The slot holding the key, or the empty one where it would go; slots_ must not be empty.
  size_t slot_of(uint64_t hash, std::string_view reg_no, int64_t branch_no, std::string_view kind) const;
  void grow();
  void rehash(size_t size);
  std::vector<Entry> entries_;
  std::vector<Slot> slots_;  // a power of two, at most half full
};

// All test records in one pass, in the order of adding: the newest of a card key and kind is
// the highest id, not the latest done_at; its memory state follows every grade in that order,
// with the settings file's retention.
LatestResults latest_results(core::sql::Db& db);
// The same newest records without their memory states (memory_made stays false), with room
// made for `expected_keys` card keys and kinds.
LatestResults newest_results(core::sql::Db& db, size_t expected_keys);

struct Record {
  int64_t id = 0;
  std::string reg_no;
  int64_t branch_no = 1;
  std::string kind, done_at, result;
  int64_t seq = 0;
  std::string word, ja;  // of the card, empty when it is gone
};

// The same for one card key and kind, memory state made; nullopt when it has no record.
std::optional<Latest> newest_record(core::sql::Db& db, const std::string& reg_no, int64_t branch_no,
                                    const std::string& kind);

// A card's newest records, newest first (by done_at, then id).
std::vector<Record> card_records(core::sql::Db& db, const std::string& reg_no, int64_t branch_no, int limit);

// Adds a grade with running number count + 1; returns that number. Commits.
int64_t add_record(core::sql::Db& db, const std::string& reg_no, int64_t branch_no, const std::string& kind,
                   const std::string& grade, const std::string& now);
// Removes the newest record of the card key and kind; returns its grade. Commits.
std::optional<std::string> remove_newest_record(core::sql::Db& db, const std::string& reg_no, int64_t branch_no,
                                                const std::string& kind);

// Which records the log shows: a kind and whole days, each empty for no limit.
struct LogRange {
  std::string kind, from, to;
};
// Newest first; limit <= 0 for all.
std::vector<Record> log_records(core::sql::Db& db, const LogRange& range, int64_t limit);
// Grade -> count, in grade order.
std::vector<std::pair<std::string, int64_t>> log_grade_counts(core::sql::Db& db, const LogRange& range);
// Day ("%Y-%m-%d") -> count, newest day first.
std::vector<std::pair<std::string, int64_t>> log_day_counts(core::sql::Db& db, const LogRange& range, int days);

// Removes the records of one kind, or all of them for an empty kind; returns how many. Commits.
int64_t clear_records(core::sql::Db& db, const std::string& kind);

// The test-record export's columns for every record, oldest first.
std::vector<std::vector<std::string>> record_export_rows(core::sql::Db& db);

}  // namespace lexo
