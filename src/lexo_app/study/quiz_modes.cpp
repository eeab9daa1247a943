/*
 * Builds four-choice and cloze questions from the catalogue and grades the answers to them. No
 * question is remembered between calls: quiz_grade works out the options or the blanked form anew.
 * They match what was shown as long as the catalogue is unchanged, because pick gives the same
 * options for the same card and both cloze paths go through cloze_of. A call that cannot go on
 * returns a refusal with its message in place of the question or grade.
 */
#include "lexo_app/study/quiz_modes.h"

#include "core/fill.h"
#include "core/json_value.h"
#include "core/text.h"
#include "lexo_app/store/catalogue.h"
#include "lexo_app/store/db.h"
#include "lexo_app/study/answer_compare.h"
#include "lexo_app/study/answer_grade.h"
#include "lexo_app/study/answer_modes.h"
#include "lexo_app/study/cloze_finder.h"
#include "lexo_app/study/distractors.h"

#include <optional>
#include <variant>

namespace lexo {

namespace {

constexpr const char* MSG_NO_CARD = "その単語は見つかりません";
constexpr const char* MSG_TOO_FEW = "4択には4語以上が必要です";
constexpr const char* MSG_NO_OPTIONS = "4択の選択肢にできる単語が足りません";
constexpr const char* MSG_NO_MEANING = "意味が空の単語は4択にできません";
constexpr const char* MSG_NO_EXAMPLE = "この単語には例文がありません";
constexpr const char* MSG_NO_FORM = "例文の中に「%s」の形が見つかりません";
constexpr const char* MSG_SELF_GRADED = "自分で採点する答え方には自動の採点がありません";
constexpr const char* MSG_NOT_FIT = "この単語はこの答え方では出せません";
constexpr const char* JA_TO_EN = "和→英";

// Absent, empty and 0 all mean the first branch, as the test records read them.
int64_t branch_of(const json& v) {
  int64_t b = core::json_whole(v, "branch_no", 1);
  return b == 0 ? 1 : b;
}

// Gives the position and not the card, since ChoicePool::pick works with indices. Registration
// number and branch must both match.
std::optional<size_t> find_card(const std::vector<Card>& cards, const std::string& reg_no, int64_t branch_no) {
  for (size_t i = 0; i < cards.size(); ++i)
    if (cards[i].reg_no == reg_no && cards[i].branch_no == branch_no) return i;
  return std::nullopt;
}

json refusal(const std::string& message) { return json{{"ok", false}, {"message", message}}; }

// The form to blank out of the card's sentence, or the refusal that says why there is none.
std::variant<ClozeSpan, json> cloze_of(const Card& c) {
  // Tested before the search, so that a card without a sentence is told apart from one whose
  // sentence lacks the word.
  if (core::trim(c.ex_en).empty()) return refusal(MSG_NO_EXAMPLE);
  if (auto span = find_cloze(c.word, c.ex_en, c.note)) return *span;
  return refusal(core::fill(MSG_NO_FORM, {c.word}));
}

json marks_json(const std::vector<AnswerMark>& marks) {
  json out = json::array();
  for (const AnswerMark& m : marks) out.push_back(json{{"text", m.text}, {"wrong", m.wrong}});
  return out;
}

}  // namespace

// Any direction but 和→英 asks for the meaning of the English word. The direction changes only which
// side is shown: the four cards and the place of the right one stay the same.
json quiz_choices(const Collection& collection, const json& reg_no, const json& branch_no, const json& direction) {
  const std::string reg = core::json_text(reg_no);
  const int64_t branch = branch_of(branch_no);
  const bool ja_to_en = core::json_text(direction) == JA_TO_EN;
  collection.connect();  // a database that cannot be opened fails the call as it always did
  // What leaves the callback is json holding its own copies, so nothing returned refers to the
  // view.
  return read_catalogue(collection, [&](const CatalogueView& view) {
    if (view.cards.size() < 4) return refusal(MSG_TOO_FEW);
    const auto right = find_card(view.cards, reg, branch);
    if (!right) return refusal(MSG_NO_CARD);
    const Card& card = view.cards[*right];
    if (card_fits_mode(card, MODE_CHOICE, KIND_WORD) != ModeFit::fits) return refusal(MSG_NO_MEANING);
    // The pool is gone after this line, but the choices hold only indices into view.cards and stay
    // usable.
    const auto choices = ChoicePool(view.cards).pick(*right);
    if (!choices) return refusal(MSG_NO_OPTIONS);
    json options = json::array();
    // The options keep the order pick gave them, because answer is a position in it.
    for (size_t i : choices->options) options.push_back(ja_to_en ? view.cards[i].word : view.cards[i].ja);
    return json{{"ok", true},
                {"prompt", ja_to_en ? card.ja : card.word},
                {"options", std::move(options)},
                {"answer", choices->answer}};
  });
}

json quiz_cloze(const Collection& collection, const json& reg_no, const json& branch_no) {
  const std::string reg = core::json_text(reg_no);
  const int64_t branch = branch_of(branch_no);
  collection.connect();
  return read_catalogue(collection, [&](const CatalogueView& view) {
    const auto at = find_card(view.cards, reg, branch);
    if (!at) return refusal(MSG_NO_CARD);
    const Card& card = view.cards[*at];
    auto cloze = cloze_of(card);
    // The variant holds a refusal when there is nothing to blank; it is passed on as it is.
    if (auto* why = std::get_if<json>(&cloze)) return std::move(*why);
    const ClozeSpan span = std::get<ClozeSpan>(cloze);
    // The expected text is cut from the sentence itself, in the form it has there, and not taken
    // from the card's word. A span from 4 to 8 in "She went home." gives "went": end lies one past
    // the last byte.
    return json{{"ok", true},
                {"sentence", blank_out(card.ex_en, span)},
                {"expected", card.ex_en.substr(span.begin, span.end - span.begin)},
                {"translation", card.ex_ja}};
  });
}

// Checks the answer in the given mode and proposes a grade. Four-choice compares positions; the
// other modes choose an expected text and leave the verdict to compare_answer. The grade is only
// returned, and no record is written here.
json quiz_grade(const Collection& collection, const json& reg_no, const json& branch_no, const json& kind,
                const json& mode, const json& typed, const json& helps) {
  const std::string reg = core::json_text(reg_no);
  const int64_t branch = branch_of(branch_no);
  const std::string kind_text = core::json_text(kind);
  const std::string mode_text = answer_mode(core::json_text(mode));
  const std::string typed_text = core::json_text(typed);
  const int64_t help_count = core::json_whole(helps, "helps", 0);
  // In self-grading the learner is the judge, so this is refused before the catalogue is read.
  if (mode_text == MODE_SELF) return refusal(MSG_SELF_GRADED);
  collection.connect();
  return read_catalogue(collection, [&](const CatalogueView& view) {
    const auto at = find_card(view.cards, reg, branch);
    if (!at) return refusal(MSG_NO_CARD);
    const Card& card = view.cards[*at];
    // A card that cannot be blanked says why below.
    if (mode_text != MODE_CLOZE && card_fits_mode(card, mode_text, kind_text) != ModeFit::fits)
      return refusal(MSG_NOT_FIT);

    CheckedAnswer answer;
    answer.helps = help_count;
    // Looks for a record in this kind only, so a card tested as a word can still be new as an
    // example.
    answer.tested_before = view.latest.find(reg, branch, kind_text) != nullptr;
    std::string expected;
    json marks = json::array();
    if (mode_text == MODE_CHOICE) {
      if (view.cards.size() < 4) return refusal(MSG_TOO_FEW);
      const auto choices = ChoicePool(view.cards).pick(*at);
      if (!choices) return refusal(MSG_NO_OPTIONS);
      // The answer arrives as the option's position, counted from 0: "2" is right when
      // choices->answer is 2. Text that is no number parses to nothing, which equals no position,
      // so it counts as wrong.
      answer.correct = core::parse_int(typed_text) == choices->answer;
      expected = card.ja;
      // An empty answer gets no mark, as there is no text to show.
      if (!typed_text.empty()) marks.push_back(json{{"text", typed_text}, {"wrong", !answer.correct}});
    } else {
      bool sentence = false;
      if (mode_text == MODE_CLOZE) {
        auto cloze = cloze_of(card);
        if (auto* why = std::get_if<json>(&cloze)) return std::move(*why);
        const ClozeSpan span = std::get<ClozeSpan>(cloze);
        // The same cut as in quiz_cloze, so the answer is measured against the form that was
        // blanked out there.
        expected = card.ex_en.substr(span.begin, span.end - span.begin);
      } else if (mode_text == MODE_DICTATION && kind_text == KIND_EXAMPLE) {
        // Only dictation of an example asks for the whole sentence, and the flag tells
        // compare_answer so. Other typed answers that are not cloze are held against the word.
        expected = card.ex_en;
        sentence = true;
      } else {
        expected = card.word;
      }
      const AnswerComparison compared = compare_answer(typed_text, expected, sentence);
      answer.correct = compared.equal;
      answer.near = compared.near;
      marks = marks_json(compared.marks);
    }
    return json{{"ok", true},
                {"grade", propose_grade(answer)},
                {"correct", answer.correct},
                {"expected", expected},
                {"marks", std::move(marks)}};
  });
}

}  // namespace lexo
