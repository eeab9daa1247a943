/*
 * Finds where a card's word or phrase stands in a sentence and can replace that span with a blank.
 * Both texts are split into tokens with folded keys, so the comparison ignores case and apostrophe
 * shape while the byte offsets still point into the sentence as given. The first word matches
 * through its regular forms or forms read from the note; later words go through stands_for.
 */
#include "lexo_app/study/cloze_finder.h"

#include "core/text.h"
#include "lexo_app/study/answer_compare.h"

#include <unicode/uchar.h>

#include <set>
#include <vector>

namespace lexo {

namespace {

struct Token {
  size_t begin, end;
  std::string key;  // folded as answers are
};

bool joins_word(char32_t c) { return c == U'\'' || c == U'\u2019' || c == U'\u2018' || c == U'-'; }

// Letters and digits with an apostrophe or hyphen inside; quotes and a plural possessive's
// apostrophe (Achilles') stay outside.
std::vector<Token> tokens(std::string_view s) {
  std::vector<Token> out;
  // Code points with their byte offsets, so the loop below can look ahead by character yet return
  // byte positions.
  std::vector<std::pair<size_t, char32_t>> cps;
  for (size_t i = 0; i < s.size();) {
    const size_t at = i;
    cps.emplace_back(at, core::next_char(s, i));
  }
  const auto alnum = [&](size_t k) { return k < cps.size() && u_isalnum(static_cast<UChar32>(cps[k].second)); };
  for (size_t k = 0; k < cps.size();) {
    if (!alnum(k)) {
      ++k;
      continue;
    }
    // A joiner is taken only when a letter or digit follows it, hence the step of two: "don't" is
    // one token, while a double hyphen ends the token before it.
    size_t e = k + 1;
    while (alnum(e) || (e + 1 < cps.size() && joins_word(cps[e].second) && alnum(e + 1))) e += alnum(e) ? 1 : 2;
    const size_t end = e < cps.size() ? cps[e].first : s.size();
    out.push_back(Token{cps[k].first, end, fold_answer(s.substr(cps[k].first, end - cps[k].first))});
    k = e;
  }
  return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool is_vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

// Every regular form of a word, more than English has: a form no sentence holds costs nothing.
std::set<std::string> regular_forms(const std::string& w) {
  std::set<std::string> f{w};
  if (w.empty()) return f;
  for (const char* tail : {"s", "es", "d", "ed", "ing", "r", "er", "st", "est", "'s"}) f.insert(w + tail);
  const char last = w.back();
  const std::string but_last = w.substr(0, w.size() - 1);
  if (last == 'e') {  // make -> making
    f.insert(but_last + "ing");
    if (ends_with(w, "ie")) f.insert(w.substr(0, w.size() - 2) + "ying");  // die -> dying
  }
  // The vowel test keeps "play" from gaining "plaied". The length test must come first, since the
  // index would wrap on a one-letter word.
  if (last == 'y' && w.size() > 1 && !is_vowel(w[w.size() - 2]))  // study -> studied, studies
    for (const char* tail : {"ied", "ies", "ier", "iest", "ily"}) f.insert(but_last + tail);
  // Only the last two letters decide, so "stop" gives "stopped", and "rain" gives a harmless extra
  // "rainned".
  if (w.size() > 1 && !is_vowel(last) && last != 'w' && last != 'x' && last != 'y' && is_vowel(w[w.size() - 2]))
    for (const char* tail : {"ed", "ing", "er", "est"}) f.insert(w + last + tail);  // occur -> occurred
  if (last == 'c')
    for (const char* tail : {"ked", "king", "ks"}) f.insert(w + tail);                      // panic -> panicked
  if (last == 'f') f.insert(but_last + "ves");                                              // leaf -> leaves
  if (ends_with(w, "fe")) f.insert(w.substr(0, w.size() - 2) + "ves");                      // knife -> knives
  if (ends_with(w, "is")) f.insert(w.substr(0, w.size() - 2) + "es");                       // crisis -> crises
  if (ends_with(w, "us")) f.insert(w.substr(0, w.size() - 2) + "i");                        // stimulus -> stimuli
  if (ends_with(w, "um") || ends_with(w, "on")) f.insert(w.substr(0, w.size() - 2) + "a");  // criterion
  if (ends_with(w, "man")) f.insert(w.substr(0, w.size() - 3) + "men");                     // woman -> women
  if (w == "be")
    for (const char* form : {"am", "is", "are", "was", "were", "been", "being"}) f.insert(form);
  if (w == "have")
    for (const char* form : {"has", "had", "having"}) f.insert(form);
  if (w == "do")
    for (const char* form : {"does", "did", "done", "doing"}) f.insert(form);
  return f;
}

// The English words of the note's parts that speak of forms ("過去形は went、過去分詞は gone",
// "活用は forbid-forbade-forbidden", "found は find の過去形").
std::set<std::string> note_forms(std::string_view note) {
  static const char* const FORM_WORDS[] = {"過去",   "分詞",   "活用",   "複数",  "比較",
                                           "最上級", "三単現", "三人称", "進行形"};
  std::set<std::string> out;
  std::string_view rest = note;
  while (!rest.empty()) {
    size_t cut = std::string_view::npos, cut_len = 0;
    for (std::string_view sep : {"。", "、", "，", "；", ";"}) {
      const size_t at = rest.find(sep);
      // An absent separator gives npos, the largest value, so this comparison keeps the earliest
      // separator found.
      if (at < cut) cut = at, cut_len = sep.size();
    }
    const std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + cut_len);
    bool speaks_of_forms = false;
    for (const char* w : FORM_WORDS) speaks_of_forms = speaks_of_forms || part.find(w) != std::string_view::npos;
    if (!speaks_of_forms) continue;
    std::string word;
    // The loop goes one step past the end, where a space stands in, so that a word closing the
    // part is stored too. Bytes of Japanese characters and hyphens are no letters and end a word:
    // "forbid-forbade-forbidden" gives three.
    for (size_t i = 0; i <= part.size(); ++i) {
      const char c = i < part.size() ? part[i] : ' ';
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c == '\'' && !word.empty())) {
        word += c;
      } else {
        if (word.size() >= 2) out.insert(core::to_lower(word));
        word.clear();
      }
    }
  }
  return out;
}

// Whether a sentence word can stand for a phrase word: "one's" stands for any owner, "oneself"
// for any -self, "someone" and "something" for any word.
bool stands_for(const std::string& phrase_word, const std::string& key) {
  static const std::set<std::string> OWNERS{"my", "your", "his", "her", "its", "our", "their"};
  if (phrase_word == "one's") return OWNERS.count(key) > 0 || ends_with(key, "'s");
  if (phrase_word == "oneself") return ends_with(key, "self") || ends_with(key, "selves");
  if (phrase_word == "someone" || phrase_word == "something") return true;
  // Later words of a phrase may be inflected too: "heel" also accepts "heels".
  return regular_forms(phrase_word).count(key) > 0;
}

// Returns the leftmost run of neighbouring tokens that fits the phrase. first_forms stands in for
// phrase[0], which is not read here, so placeholders such as "someone" take any word only from the
// second place on.
std::optional<ClozeSpan> match(const std::vector<Token>& sentence, const std::vector<std::string>& phrase,
                               const std::set<std::string>& first_forms) {
  if (phrase.empty()) return std::nullopt;
  // Written as a sum because the sizes are unsigned: with a phrase longer than the sentence the
  // loop ends at once, where a subtraction would wrap.
  for (size_t i = 0; i + phrase.size() <= sentence.size(); ++i) {
    if (!first_forms.count(sentence[i].key)) continue;
    size_t k = 1;
    while (k < phrase.size() && stands_for(phrase[k], sentence[i + k].key)) ++k;
    if (k == phrase.size()) return ClozeSpan{sentence[i].begin, sentence[i + k - 1].end};
  }
  return std::nullopt;
}

}  // namespace

std::optional<ClozeSpan> find_cloze(std::string_view word, std::string_view sentence, std::string_view note) {
  const auto in_sentence = tokens(sentence);
  std::vector<std::string> phrase;
  for (Token& t : tokens(word)) phrase.push_back(std::move(t.key));
  // A word without letters or digits gives no tokens, and way[0] below needs at least one.
  if (phrase.empty()) return std::nullopt;
  // "an Achilles' heel" stands in a sentence as "the team's Achilles' heel".
  std::vector<std::vector<std::string>> ways{phrase};
  // The full phrase stays first in the list, so "an apple" blanks the article as well when the
  // sentence has "an apple", and only "apple" when it has "the apple".
  if (phrase.size() > 1 && (phrase[0] == "a" || phrase[0] == "an" || phrase[0] == "the"))
    ways.emplace_back(phrase.begin() + 1, phrase.end());
  // The note's forms wait for the second round because note_forms collects other English words of
  // a part too, and one of those could match before the real form.
  for (bool with_note : {false, true}) {
    for (const auto& way : ways) {
      std::set<std::string> first = regular_forms(way[0]);
      if (with_note) first.merge(note_forms(note));
      if (auto span = match(in_sentence, way, first)) return span;
    }
  }
  return std::nullopt;
}

// The span must come from this same sentence: its offsets are bytes, and substr throws when one
// lies beyond the end.
std::string blank_out(std::string_view sentence, const ClozeSpan& span) {
  return std::string(sentence.substr(0, span.begin)) + CLOZE_BLANK + std::string(sentence.substr(span.end));
}

}  // namespace lexo
