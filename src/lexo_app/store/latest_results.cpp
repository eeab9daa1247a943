// The open hash of the latest results.
#include "lexo_app/store/latest_results.h"

#include <algorithm>
#include <functional>

namespace lexo {

// The multipliers keep equal reg_no and kind texts from cancelling out in the XOR, and carry small
// branch numbers into the upper half, where the tags come from.
uint64_t LatestResults::hash_of(std::string_view reg_no, int64_t branch_no, std::string_view kind) {
  return std::hash<std::string_view>{}(reg_no) ^ (std::hash<std::string_view>{}(kind)*0x9E3779B97F4A7C15ull) ^
         (static_cast<uint64_t>(branch_no) * 0xC2B2AE3D27D4EB4Full);
}

// Probes slot by slot from the hash's low bits and returns the key's slot, or the empty one that
// ends the search, so callers must look at `entry` (index plus one, 0 for empty). The table must
// have a power of two as its size and at least one empty slot, or the loop would not end.
// Differing tags spare a look at the key.
size_t LatestResults::slot_of(uint64_t hash, std::string_view reg_no, int64_t branch_no, std::string_view kind) const {
  const size_t mask = slots_.size() - 1;
  const auto tag = static_cast<uint32_t>(hash >> 32);
  size_t i = hash & mask;
  for (; slots_[i].entry; i = (i + 1) & mask) {
    if (slots_[i].tag != tag) continue;
    const Key& k = keys_[slots_[i].entry - 1];
    if (k.branch_no == branch_no && reg_of(k) == reg_no && kind_of(k) == kind) break;
  }
  return i;
}

void LatestResults::reserve(size_t keys) {
  latest_.reserve(keys);
  keys_.reserve(keys);
  // Keeps the half-empty bound of place(): 1000 keys want 2002 slots, and doubling from 16 reaches
  // 2048.
  size_t wanted = 16;
  while (wanted < (keys + 1) * 2) wanted *= 2;
  if (slots_.size() < wanted) rehash(wanted);
}

// Rebuilds the slots from keys_ alone; the entries keep their indexes. The keys are distinct, so
// the first empty slot will do without comparing.
void LatestResults::rehash(size_t size) {
  slots_.assign(size, Slot{});
  const size_t mask = size - 1;
  for (size_t e = 0; e < keys_.size(); ++e) {
    const Key& k = keys_[e];
    const uint64_t hash = hash_of(reg_of(k), k.branch_no, kind_of(k));
    size_t i = hash & mask;
    while (slots_[i].entry) i = (i + 1) & mask;
    slots_[i] = Slot{static_cast<uint32_t>(hash >> 32), static_cast<uint32_t>(e + 1)};
  }
}

void LatestResults::prefetch(uint64_t hash) const {
  if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
}

// Looks at the home slot only. After a collision it may hold another key, which costs no more than
// a useless prefetch.
void LatestResults::prefetch_key(uint64_t hash) const {
  if (slots_.empty()) return;
  const Slot& slot = slots_[hash & (slots_.size() - 1)];
  if (!slot.entry || slot.entry > keys_.size()) return;
  const Key& k = keys_[slot.entry - 1];
  __builtin_prefetch(&k);
  if (k.at < texts_.size()) __builtin_prefetch(texts_.data() + k.at);
  // The caller reads the entry next.
  __builtin_prefetch(&latest_[slot.entry - 1]);
}

Latest* LatestResults::add(uint64_t hash, std::string_view reg_no, int64_t branch_no, std::string_view kind) {
  const auto [latest, added] = place(hash, reg_no, branch_no, kind);
  return added ? latest : nullptr;
}

std::pair<Latest*, bool> LatestResults::place(uint64_t hash, std::string_view reg_no, int64_t branch_no,
                                              std::string_view kind) {
  // Counts the entry about to come, so half the slots stay empty: with 16 slots the ninth key
  // doubles the table. It must precede slot_of(), whose answer a rehash would void.
  if ((latest_.size() + 1) * 2 > slots_.size()) rehash(std::max<size_t>(16, slots_.size() * 2));
  Slot& slot = slots_[slot_of(hash, reg_no, branch_no, kind)];
  if (slot.entry) return {&latest_[slot.entry - 1], false};
  // Both texts lie end to end in texts_, so the offset is taken before they are appended.
  keys_.push_back(Key{branch_no, static_cast<uint32_t>(texts_.size()), static_cast<uint32_t>(reg_no.size()),
                      static_cast<uint32_t>(kind.size())});
  texts_.append(reg_no).append(kind);
  latest_.emplace_back();
  slot = Slot{static_cast<uint32_t>(hash >> 32), static_cast<uint32_t>(latest_.size())};
  return {&latest_.back(), true};
}

Latest& LatestResults::at(std::string_view reg_no, int64_t branch_no, std::string_view kind) {
  if (Latest* added = add(reg_no, branch_no, kind)) return *added;
  // add() gave null because the key is there already, so this lookup finds an entry.
  return latest_[slots_[slot_of(hash_of(reg_no, branch_no, kind), reg_no, branch_no, kind)].entry - 1];
}

const Latest* LatestResults::find(uint64_t hash, std::string_view reg_no, int64_t branch_no,
                                  std::string_view kind) const {
  if (slots_.empty()) return nullptr;
  const Slot& slot = slots_[slot_of(hash, reg_no, branch_no, kind)];
  return slot.entry ? &latest_[slot.entry - 1] : nullptr;
}

void LatestResults::erase(std::string_view reg_no, int64_t branch_no, std::string_view kind) {
  if (slots_.empty()) return;
  size_t hole = slot_of(hash_of(reg_no, branch_no, kind), reg_no, branch_no, kind);
  if (!slots_[hole].entry) return;
  const uint32_t gone = slots_[hole].entry - 1;
  // Later slots of the same run move back into the hole when their home slot allows it, so
  // that every key stays reachable from its home without gaps.
  const size_t mask = slots_.size() - 1;
  for (size_t j = (hole + 1) & mask; slots_[j].entry; j = (j + 1) & mask) {
    const Key& k = keys_[slots_[j].entry - 1];
    const size_t home = hash_of(reg_of(k), k.branch_no, kind_of(k)) & mask;
    // Distances wrap with the table. In 16 slots with the hole at 15 and j at 1, a key with home
    // 14 moves (3 >= 2), while one with home 0 stays (1 < 2), since the hole lies before its home.
    if (((j - home) & mask) >= ((j - hole) & mask)) {
      slots_[hole] = slots_[j];
      hole = j;
    }
  }
  slots_[hole] = Slot{};
  // The last entry fills the gap in the arrays.
  if (gone + 1 != latest_.size()) {
    // The slot is looked up while the last key is still in its old place. With five entries and
    // `gone` 2, its `entry` changes from 5 to 3.
    slots_[slot_of(keys_.back())].entry = gone + 1;
    latest_[gone] = std::move(latest_.back());
    keys_[gone] = keys_.back();
  }
  // The erased key's text stays in texts_, because the other keys hold offsets into it.
  latest_.pop_back();
  keys_.pop_back();
}

void LatestResults::take_memory(const LatestResults& full) {
  for (size_t e = 0; e < latest_.size(); ++e) {
    Latest& latest = latest_[e];
    // A state made already is the same and may be in use by another reader.
    if (latest.memory_made) continue;
    const Latest* from = full.find(reg_of(keys_[e]), keys_[e].branch_no, kind_of(keys_[e]));
    // A key that `full` lacks gets no state but is still marked as made, so a later call passes
    // over it.
    latest.memory = from ? from->memory : std::nullopt;
    latest.memory_made = true;
  }
}

// An unknown key is ignored. An empty `memory` also counts as made, which keeps "no state" apart
// from "not made yet".
void LatestResults::set_memory(std::string_view reg_no, int64_t branch_no, std::string_view kind,
                               std::optional<MemoryState> memory) {
  if (slots_.empty()) return;
  const Slot& slot = slots_[slot_of(hash_of(reg_no, branch_no, kind), reg_no, branch_no, kind)];
  if (!slot.entry) return;
  Latest& latest = latest_[slot.entry - 1];
  latest.memory = std::move(memory);
  latest.memory_made = true;
}

}  // namespace lexo
