/*
 * Maps a text to one of the known answer modes and checks a card's fields against what a mode
 * needs. A mode that matches none of the tests fits whatever the card holds.
 */
#include "lexo_app/study/answer_modes.h"

#include "core/text.h"
#include "lexo_app/store/db.h"
#include "lexo_app/study/cloze_finder.h"

namespace lexo {

namespace {

bool blank(const std::string& s) { return core::trim(s).empty(); }

}  // namespace

std::string answer_mode(std::string_view value) {
  for (const char* mode : {MODE_CHOICE, MODE_SPELLING, MODE_CLOZE, MODE_DICTATION})
    if (value == mode) return mode;
  return MODE_SELF;
}

ModeFit card_fits_mode(const Card& c, std::string_view mode, std::string_view kind) {
  const auto fit = [](bool has) { return has ? ModeFit::fits : ModeFit::lacks; };
  if (mode == MODE_CHOICE || mode == MODE_SPELLING) return fit(!blank(c.word) && !blank(c.ja));
  if (mode == MODE_CLOZE) {
    if (blank(c.word) || blank(c.ex_en)) return ModeFit::lacks;
    // The search runs only once both texts are present, so no_form means a filled card whose
    // sentence yields no match.
    return find_cloze(c.word, c.ex_en, c.note) ? ModeFit::fits : ModeFit::no_form;
  }
  // What is spoken is the word or, in the example-sentence test, the sentence.
  if (mode == MODE_DICTATION) return fit(!blank(kind == KIND_EXAMPLE ? c.ex_en : c.word));
  return ModeFit::fits;
}

}  // namespace lexo
