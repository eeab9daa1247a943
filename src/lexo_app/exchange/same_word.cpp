/*
 * Keeps one entry per trimmed English word, so that asking about an imported row costs one lookup
 * however many cards hold its word.
 */
#include "lexo_app/exchange/same_word.h"

#include "core/text.h"
#include "lexo_app/store/cards.h"

namespace lexo {

SameWords SameWords::of(core::sql::Db& db) {
  SameWords words;
  auto st = db.prepare("SELECT word, reg_no FROM words");
  while (st.step()) words.add(st.text_view(0), st.text_view(1));
  return words;
}

// E0001 then E2007 for one word empties its entry; a later E0001 differs from the empty text and
// leaves it so, whatever the order of cards.
void SameWords::add(std::string_view word, std::string_view reg_no) {
  word = core::trim_view(word);
  if (word.empty()) return;
  auto it = numbers_.find(word);
  if (it == numbers_.end())
    numbers_.emplace(std::string(word), std::string(reg_no));
  else if (it->second != reg_no)
    it->second.clear();
}

bool SameWords::elsewhere(const WordRow& row) const {
  const std::string_view word = core::trim_view(row.word);
  if (word.empty()) return false;
  auto it = numbers_.find(word);
  // An emptied entry matches any row, since at least one of its numbers is another.
  return it != numbers_.end() && (it->second.empty() || it->second != core::trim_view(row.reg_no));
}

bool same_word_applies(const WordRow& row) {
  const std::string_view reg_no = core::trim_view(row.reg_no);
  return !row.branch_too_big && (reg_no.empty() || reg_no_fits(reg_no));
}

}  // namespace lexo
