// Comparing what the learner typed with the expected answer: equal after NFKC, case and
// apostrophe folding and outer spaces; sentences word by word with punctuation ignored. The
// typed text comes back in pieces marked right or wrong so the page can show which letters
// (in a word) or words (in a sentence) were off.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lexo {

struct AnswerMark {
  std::string text;  // a piece of the typed text, as typed
  bool wrong = false;
};

struct AnswerComparison {
  bool equal = false;
  // Not equal, but every word is right except one of five letters or more with one letter
  // wrong, missing or extra.
  bool near = false;
  // The typed text in order; their texts joined give it back.
  std::vector<AnswerMark> marks;
};

// `sentence` compares word by word with punctuation ignored; otherwise the pieces between
// white space must match, punctuation included.
AnswerComparison compare_answer(std::string_view typed, std::string_view expected, bool sentence);

// The text as compared: NFKC, lower case, curly apostrophes straight.
std::string fold_answer(std::string_view s);

}  // namespace lexo
