// The shipped seed vocabulary as cards, read once through the program's own reader, for the
// tests that must hold on every one of its cards.
#pragma once

#include "lexo_app/exchange/word_csv.h"
#include "lexo_app/store/cards.h"

#include <filesystem>
#include <vector>

namespace lexo::testing {

inline const std::vector<Card>& seed_cards() {
  static const std::vector<Card> cards = [] {
    std::vector<Card> out;
    const WordCsv csv(std::filesystem::path(MIRULEN_FIXTURES) / "../../pages/data/internal/初期単語.csv");
    csv.each([&](WordRow&& r) {
      Card c;
      c.reg_no = r.reg_no;
      c.branch_no = r.branch_no;
      c.level = r.level, c.word = r.word, c.pos = r.pos, c.ja = r.ja, c.en = r.en;
      c.ex_en = r.ex_en, c.ex_ja = r.ex_ja, c.note = r.note;
      out.push_back(std::move(c));
    });
    return out;
  }();
  return cards;
}

}  // namespace lexo::testing
