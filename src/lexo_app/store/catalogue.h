// The cards as the list and the tests read them: every card in registration order, the
// latest result per card key and test kind, and the difficulty-level filter both share.
#pragma once

#include "core/sqlite.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lexo {

using json = nlohmann::ordered_json;

struct Card {
  int64_t id = 0;
  std::string reg_no;
  int64_t branch_no = 1;
  std::string level, word, pos, ja, en, ex_en, ex_ja, note;
  bool checked = false;
  int64_t check_count = 0;
  std::string last_check_at;
  std::optional<std::string> created_at, updated_at;
};

// Every card ordered by reg_no (code point order), then branch_no.
std::vector<Card> load_cards(core::sql::Db& db);
std::optional<Card> load_card(core::sql::Db& db, int64_t id);

// The page's card object: every column, `checked` as a boolean, plus `last_check`.
json card_object(const Card& c);
// The same, taking the card's texts over instead of copying them (lists of many cards).
json card_object(Card&& c);

// Appends a key known to be new. Lists build tens of thousands of card objects, and the
// ordered object's operator[] searches the keys already there on every insert.
void append_new_key(json& object, const char* key, json value);

struct Latest {
  std::string result;
  std::string done_at;
};
// Card key -> test kind -> the record with the highest id. Kept as one sorted array: a
// catalogue has tens of thousands of keys, and a hash table of small vectors costs more to
// build than the lookups save.
class LatestResults {
 public:
  void put(const std::string& reg_no, int64_t branch_no, const std::string& kind, Latest latest);
  // Call once after the last put, before any find.
  void seal();
  const Latest* find(const Card& c, const std::string& kind) const;
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string reg_no;
    int64_t branch_no;
    std::string kind;
    Latest latest;
  };
  std::vector<Entry> entries_;
};

// One grouped query over all test records; the newest is the highest id, not the latest done_at.
LatestResults _last_results(core::sql::Db& db);

// Difficulty-level filter of the list and the tests: "" keeps all, "未設定" the cards
// without a level, a valid level that level; anything else that normalises to empty keeps all.
class LevelFilter {
 public:
  explicit LevelFilter(const json& level);
  bool keeps(const Card& c) const;

 private:
  enum class Mode { all, unset, one } mode_ = Mode::all;
  std::string level_;
};

}  // namespace lexo
