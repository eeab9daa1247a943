// The wrong options of a four-choice question: other cards of the same part of speech and a
// near level, never the same English word and never a meaning that shares a word with the
// right one, so that exactly one option is right whichever way the question is asked.
#pragma once

#include "lexo_app/store/cards.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lexo {

// The words of a Japanese meaning: its senses split at 、 , ; / and ・, without the
// parenthesised notes and the ～ that stands for the object.
std::vector<std::string> meaning_words(std::string_view ja);
// Whether two meanings share a word: an equal sense, or a sense of two letters or more inside another.
bool meanings_overlap(std::string_view a, std::string_view b);
bool meaning_words_overlap(const std::vector<std::string>& a, const std::vector<std::string>& b);

struct Choices {
  std::array<size_t, 4> options{};  // indices into the cards
  int answer = 0;                   // which option is the right card
};

// The cards with their words and meanings split once, for many questions over one catalogue.
class ChoicePool {
 public:
  explicit ChoicePool(const std::vector<Card>& cards);
  // The same options for the same card and catalogue every time, the right one at a place of
  // its own; nullopt when fewer than three other cards fit even with the search widened.
  std::optional<Choices> pick(size_t right) const;

 private:
  const std::vector<Card>& cards_;
  std::vector<uint64_t> keys_;  // a hash of each card's key
  std::vector<std::optional<long long>> levels_;
  std::vector<std::string> words_;                  // lowered and trimmed
  std::vector<std::vector<std::string>> meanings_;  // meaning_words of each card
};

}  // namespace lexo
