// The cards as the page sees them: the card object of the list, the detail and the tests,
// and the difficulty-level filter the list and the tests share.
#pragma once

#include "core/json_writer.h"
#include "lexo_app/store/cards.h"

#include <nlohmann/json.hpp>

#include <string>

namespace lexo {

using json = nlohmann::ordered_json;

// The page's card object: every column, `checked` as a boolean, plus `last_check`.
json card_object(const Card& c);
// The same, taking the card's texts over instead of copying them (lists of many cards).
json card_object(Card&& c);

// The card object's keys and values, in the same order and bytes, into an object being
// written; the caller adds its own keys after them and closes the object.
void write_card_fields(core::JsonWriter& out, const Card& c);

// Appends a key known to be new. Lists build tens of thousands of card objects, and the
// ordered object's operator[] searches the keys already there on every insert.
void append_new_key(json& object, const char* key, json value);

// Difficulty-level filter of the list and the tests: "" keeps all, "未設定" the cards
// without a level, a valid level that level; anything else that normalises to empty keeps all.
class LevelFilter {
 public:
  explicit LevelFilter(const json& level);
  bool keeps(const Card& c) const;
  bool keeps_all() const { return mode_ == Mode::all; }

 private:
  enum class Mode { all, unset, one } mode_ = Mode::all;
  std::string level_;
};

}  // namespace lexo
