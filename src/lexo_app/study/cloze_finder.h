// Finding the form a card's word or phrase takes in its example sentence, for the
// fill-in-the-blank test: the word itself, its regular inflections, the forms of be, have
// and do, irregular forms the card's note names, and phrases with their first word inflected.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lexo {

// Where the form stands in the sentence, in bytes.
struct ClozeSpan {
  size_t begin = 0, end = 0;
};

std::optional<ClozeSpan> find_cloze(std::string_view word, std::string_view sentence, std::string_view note);

// The sentence with the span replaced by the blank.
inline constexpr const char* CLOZE_BLANK = "____";
std::string blank_out(std::string_view sentence, const ClozeSpan& span);

}  // namespace lexo
