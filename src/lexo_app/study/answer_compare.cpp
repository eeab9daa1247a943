#include "lexo_app/study/answer_compare.h"

#include "core/text.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

namespace lexo {

namespace {

// Beyond this many cells an alignment would cost more than a typed answer is worth: the
// words are then only told right or wrong as wholes.
constexpr size_t MAX_CELLS = 1 << 22;

bool is_apostrophe(char32_t c) { return c == U'\'' || c == U'\u2019' || c == U'\u2018' || c == U'\u02BC'; }

struct Piece {
  std::string_view text;
  bool word = false;
};

// Words and what lies between them. Outside sentences a word is everything between white
// space; in sentences letters and digits, with an apostrophe or hyphen inside (don't, well-known).
std::vector<Piece> split(std::string_view s, bool sentence) {
  std::vector<char32_t> cps;
  std::vector<size_t> at;
  for (size_t i = 0; i < s.size();) {
    at.push_back(i);
    cps.push_back(core::next_char(s, i));
  }
  at.push_back(s.size());
  const auto in_word = [&](size_t k) {
    const char32_t c = cps[k];
    if (!sentence) return !core::is_space(c);
    if (u_isalnum(static_cast<UChar32>(c))) return true;
    const bool joiner = is_apostrophe(c) || c == U'-';
    return joiner && k > 0 && k + 1 < cps.size() && u_isalnum(static_cast<UChar32>(cps[k - 1])) &&
           u_isalnum(static_cast<UChar32>(cps[k + 1]));
  };
  std::vector<Piece> out;
  for (size_t k = 0; k < cps.size();) {
    const bool word = in_word(k);
    size_t e = k + 1;
    while (e < cps.size() && in_word(e) == word) ++e;
    out.push_back(Piece{s.substr(at[k], at[e] - at[k]), word});
    k = e;
  }
  return out;
}

enum class Op { match, change, extra, missing };
struct Step {
  Op op;
  size_t a, b;  // positions in the two sequences (a for extra, b for missing only)
};

// The cheapest edit script turning sequence a into b; nothing when the table would be too large.
template <class Same>
std::optional<std::vector<Step>> align(size_t n, size_t m, Same same) {
  if ((n + 1) * (m + 1) > MAX_CELLS) return std::nullopt;
  std::vector<uint32_t> d((n + 1) * (m + 1));
  const auto at = [&](size_t i, size_t j) -> uint32_t& { return d[i * (m + 1) + j]; };
  for (size_t i = 0; i <= n; ++i) at(i, 0) = static_cast<uint32_t>(i);
  for (size_t j = 0; j <= m; ++j) at(0, j) = static_cast<uint32_t>(j);
  for (size_t i = 1; i <= n; ++i)
    for (size_t j = 1; j <= m; ++j)
      at(i, j) = std::min({at(i - 1, j - 1) + (same(i - 1, j - 1) ? 0u : 1u), at(i - 1, j) + 1, at(i, j - 1) + 1});
  std::vector<Step> steps;
  size_t i = n, j = m;
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0 && at(i, j) == at(i - 1, j - 1) + (same(i - 1, j - 1) ? 0u : 1u)) {
      --i, --j;
      steps.push_back(Step{same(i, j) ? Op::match : Op::change, i, j});
    } else if (i > 0 && at(i, j) == at(i - 1, j) + 1) {
      --i;
      steps.push_back(Step{Op::extra, i, 0});
    } else {
      --j;
      steps.push_back(Step{Op::missing, 0, j});
    }
  }
  return std::vector<Step>(steps.rbegin(), steps.rend());
}

// One character of a word: its bytes and its folded form.
struct Letter {
  std::string_view text;
  std::string key;
};

std::vector<Letter> letters(std::string_view word) {
  std::vector<Letter> out;
  for (size_t i = 0; i < word.size();) {
    const size_t from = i;
    core::next_char(word, i);
    const std::string_view text = word.substr(from, i - from);
    out.push_back(Letter{text, fold_answer(text)});
  }
  return out;
}

void add_mark(std::vector<AnswerMark>& marks, std::string_view text, bool wrong) {
  if (text.empty()) return;
  if (!marks.empty() && marks.back().wrong == wrong)
    marks.back().text += text;
  else
    marks.push_back(AnswerMark{std::string(text), wrong});
}

// The typed word's letters marked against the expected word; returns the letters off.
size_t mark_letters(std::string_view typed, std::string_view expected, std::vector<AnswerMark>& marks) {
  const size_t typed_count = core::char_count(typed), expected_count = core::char_count(expected);
  if ((typed_count + 1) * (expected_count + 1) > MAX_CELLS) {
    add_mark(marks, typed, true);
    return std::max(typed_count, expected_count);
  }
  const auto t = letters(typed), e = letters(expected);
  const auto steps = align(t.size(), e.size(), [&](size_t i, size_t j) { return t[i].key == e[j].key; });
  if (!steps) {
    add_mark(marks, typed, true);
    return std::max(t.size(), e.size());
  }
  // A missing letter has nothing typed to mark: the letter after the gap (or before it, at the
  // end) carries it.
  std::vector<bool> wrong(t.size());
  size_t off = 0, next = 0;
  for (const Step& s : *steps) {
    if (s.op != Op::match) ++off;
    if (s.op == Op::missing) {
      if (!t.empty()) wrong[std::min(next, t.size() - 1)] = true;
      continue;
    }
    if (s.op != Op::match) wrong[s.a] = true;
    next = s.a + 1;
  }
  for (size_t i = 0; i < t.size(); ++i) add_mark(marks, t[i].text, wrong[i]);
  return off;
}

}  // namespace

std::string fold_answer(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) throw std::runtime_error("NFKC is not available");
  icu::UnicodeString u = nfkc->normalize(
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size()))), status);
  if (U_FAILURE(status)) throw std::runtime_error("NFKC failed");
  std::string out;
  u.toUTF8String(out);
  out = core::to_lower(out);
  std::string folded;
  folded.reserve(out.size());
  for (size_t i = 0; i < out.size();) {
    const char32_t c = core::next_char(out, i);
    core::append_utf8(folded, is_apostrophe(c) ? U'\'' : c);
  }
  return folded;
}

AnswerComparison compare_answer(std::string_view typed, std::string_view expected, bool sentence) {
  const auto typed_pieces = split(typed, sentence);
  std::vector<const Piece*> t;
  std::vector<std::string> t_keys, e_keys;
  std::vector<std::string_view> e;
  for (const Piece& p : typed_pieces)
    if (p.word) {
      t.push_back(&p);
      t_keys.push_back(fold_answer(p.text));
    }
  for (const Piece& p : split(expected, sentence))
    if (p.word) {
      e.push_back(p.text);
      e_keys.push_back(fold_answer(p.text));
    }

  AnswerComparison out;
  out.equal = t_keys == e_keys;
  // Each typed word's marks, filled in below; the pieces between words are never wrong.
  std::vector<std::vector<AnswerMark>> word_marks(t.size());
  if (out.equal) {
    for (size_t i = 0; i < t.size(); ++i) add_mark(word_marks[i], t[i]->text, false);
  } else if (auto steps = align(t.size(), e.size(), [&](size_t i, size_t j) { return t_keys[i] == e_keys[j]; })) {
    size_t changed = 0, near_changes = 0;
    bool only_changes = true;
    for (const Step& s : *steps) {
      if (s.op == Op::match) {
        add_mark(word_marks[s.a], t[s.a]->text, false);
      } else if (s.op == Op::change) {
        ++changed;
        const size_t off = mark_letters(t[s.a]->text, e[s.b], word_marks[s.a]);
        if (off == 1 && core::char_count(e_keys[s.b]) >= 5) ++near_changes;
      } else {
        only_changes = false;
        if (s.op == Op::extra) add_mark(word_marks[s.a], t[s.a]->text, true);
      }
    }
    out.near = only_changes && changed == 1 && near_changes == 1;
  } else {
    for (size_t i = 0; i < t.size(); ++i) add_mark(word_marks[i], t[i]->text, true);
  }

  size_t w = 0;
  for (const Piece& p : typed_pieces) {
    if (!p.word) {
      add_mark(out.marks, p.text, false);
      continue;
    }
    for (const AnswerMark& m : word_marks[w]) add_mark(out.marks, m.text, m.wrong);
    ++w;
  }
  return out;
}

}  // namespace lexo
