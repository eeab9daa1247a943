// The latest result of every card key and test kind, as the catalogue keeps them in memory.
#pragma once

#include "lexo_app/store/lapses.h"
#include "lexo_app/store/memory_model.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lexo {

struct Latest {
  std::string result;
  std::string done_at;
  // From every grade of this card key and kind in replay order; none when no grade
  // is one the model knows. Only meaningful where memory_made: reading the whole history
  // for it costs more than everything else a load reads.
  std::optional<MemoryState> memory;
  bool memory_made = false;
  // Of every grade of this card key and kind, like the memory state, but always made: the
  // list marks and filters by them.
  Lapses lapses;
};

// Card key and test kind -> its newest record in replay order. An open hash over compact keys
// beside one array of results: a catalogue has tens of thousands of keys, a load looks each
// one up once per record, hundreds of thousands of times, and what a lookup touches must stay
// a few megabytes for those lookups not to wait on memory.
class LatestResults {
 public:
  // A new, empty entry for this key; nullptr when the key has one. Adding may move every entry.
  Latest* add(std::string_view reg_no, int64_t branch_no, std::string_view kind) {
    return add(hash_of(reg_no, branch_no, kind), reg_no, branch_no, kind);
  }
  // The same with the key's hash_of, after prefetch() and prefetch_key() of it: a load asks
  // for the slots of many keys before it looks at any, so that their memory is read at once.
  Latest* add(uint64_t hash, std::string_view reg_no, int64_t branch_no, std::string_view kind);
  // The entry of this key, added empty when there is none (second: whether it was added).
  std::pair<Latest*, bool> place(uint64_t hash, std::string_view reg_no, int64_t branch_no, std::string_view kind);
  static uint64_t hash_of(std::string_view reg_no, int64_t branch_no, std::string_view kind);
  void prefetch(uint64_t hash) const;
  void prefetch_key(uint64_t hash) const;
  const Latest* find(std::string_view reg_no, int64_t branch_no, std::string_view kind) const {
    return find(hash_of(reg_no, branch_no, kind), reg_no, branch_no, kind);
  }
  // The same with the key's hash_of, after prefetch() and prefetch_key() of it.
  const Latest* find(uint64_t hash, std::string_view reg_no, int64_t branch_no, std::string_view kind) const;
  void set(std::string_view reg_no, int64_t branch_no, std::string_view kind, Latest latest) {
    at(reg_no, branch_no, kind) = std::move(latest);
  }
  // Removing may move another entry.
  void erase(std::string_view reg_no, int64_t branch_no, std::string_view kind);
  size_t size() const { return latest_.size(); }
  // Room for this many keys without moving any entry.
  void reserve(size_t keys);
  // Takes the memory states not made yet from `full` (of the same records).
  void take_memory(const LatestResults& full);
  // Sets the memory state of an existing entry, marking it made.
  void set_memory(std::string_view reg_no, int64_t branch_no, std::string_view kind, std::optional<MemoryState> memory);

 private:
  // Where an entry's key lies in texts_: reg_no, then kind.
  struct Key {
    int64_t branch_no;
    uint32_t at;
    uint32_t reg_len, kind_len;
  };
  struct Slot {
    uint32_t tag = 0;    // the hash's upper half
    uint32_t entry = 0;  // index into latest_ and keys_ + 1; 0 for an empty slot
  };
  // The entry of this key, added empty when there is none.
  Latest& at(std::string_view reg_no, int64_t branch_no, std::string_view kind);
  std::string_view reg_of(const Key& k) const { return std::string_view(texts_).substr(k.at, k.reg_len); }
  std::string_view kind_of(const Key& k) const { return std::string_view(texts_).substr(k.at + k.reg_len, k.kind_len); }
  // The slot holding the key, or the empty one where it would go; slots_ must not be empty.
  size_t slot_of(uint64_t hash, std::string_view reg_no, int64_t branch_no, std::string_view kind) const;
  size_t slot_of(const Key& k) const {
    return slot_of(hash_of(reg_of(k), k.branch_no, kind_of(k)), reg_of(k), k.branch_no, kind_of(k));
  }
  void rehash(size_t size);
  std::vector<Latest> latest_;
  std::vector<Key> keys_;
  std::string texts_;        // the keys' texts; an erased key's stay until the next load
  std::vector<Slot> slots_;  // a power of two, at most half full
};

}  // namespace lexo
