// The English words the catalogue already holds, to tell an imported row that brings one of
// them again under another registration number (apple arriving as E2007 beside E0001).
#pragma once

#include "core/sqlite.h"
#include "lexo_app/exchange/word_csv.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lexo {

class SameWords {
 public:
  // The cards as the import's own connection sees them inside its transaction (the preview
  // adds the catalogue's cards itself).
  static SameWords of(core::sql::Db& db);

  void add(std::string_view word, std::string_view reg_no);
  // True when a card holds the row's word, compared trimmed and exactly, under a number other
  // than the row's own; a row without a number has none, an empty word never counts.
  bool elsewhere(const WordRow& row) const;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Each word with its one registration number, or empty when cards of several numbers hold it.
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> numbers_;
};

// Whether such a row is checked against the catalogue at all: rows that will be refused for
// their number or branch number stay refused, as they would be without the check.
bool same_word_applies(const WordRow& row);

}  // namespace lexo
