// The ways of answering a test and what each needs of a card. Self-grading is the empty
// mode, the default, and what every value the program does not know means.
#pragma once

#include "lexo_app/store/cards.h"

#include <string>
#include <string_view>

namespace lexo {

inline constexpr const char* MODE_SELF = "";
inline constexpr const char* MODE_CHOICE = "4択";
inline constexpr const char* MODE_SPELLING = "つづり";
inline constexpr const char* MODE_CLOZE = "穴埋め";
inline constexpr const char* MODE_DICTATION = "聞き取り";

// One of the modes above.
std::string answer_mode(std::string_view value);

// Whether the card holds what the mode asks in a test of this kind; a 穴埋め card also needs its
// form found in its sentence, which the set-up counts apart.
enum class ModeFit { fits, lacks, no_form };
ModeFit card_fits_mode(const Card& c, std::string_view mode, std::string_view kind);

}  // namespace lexo
