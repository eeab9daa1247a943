/*
 * Picks the three wrong options of a four-way question. ChoicePool prepares each card's hash,
 * level, folded word and split meanings once, and pick then ranks and filters the cards for one
 * right answer. The order comes from hashes of the card keys, not from a random source, so the
 * same card and pool give the same options in the same places.
 */
#include "lexo_app/study/distractors.h"

#include "core/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <tuple>

namespace lexo {

namespace {

// Sense separators and the marks around notes, as the meanings are written.
constexpr std::string_view SEPARATORS[] = {"、", ",", "，", ";", "；", "/", "／", "・", "　"};
constexpr std::pair<std::string_view, std::string_view> NOTES[] = {{"（", "）"}, {"(", ")"}, {"［", "］"}, {"[", "]"}};
constexpr std::string_view OBJECT_MARKS[] = {"～", "〜", "~"};

uint64_t fnv(uint64_t h, std::string_view s) {
  for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

uint64_t key_hash(const Card& c) {
  // The separator keeps the two parts apart: without it, number "1" with branch 11 and number "11"
  // with branch 1 would hash alike.
  return fnv(fnv(0xcbf29ce484222325ull, c.reg_no), "\x1f" + std::to_string(c.branch_no));
}

// splitmix64's finaliser: the order of the candidates for one card, unrelated to another's.
uint64_t mix(uint64_t x) {
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

std::string word_key(const std::string& w) { return core::to_lower(core::trim(w)); }

std::optional<long long> level_of(const Card& c) { return core::parse_int(c.level); }

}  // namespace

std::vector<std::string> meaning_words(std::string_view ja) {
  std::string s(ja);
  // Notes go before the splitting, so separators inside them don't count: "走る（急いで、速く）" leaves only
  // "走る". A bracket that is never closed drops the rest of the text.
  for (const auto& [open, close] : NOTES)
    for (size_t at; (at = s.find(open)) != std::string::npos;) {
      const size_t end = s.find(close, at + open.size());
      s.erase(at, end == std::string::npos ? std::string::npos : end + close.size() - at);
    }
  for (std::string_view mark : OBJECT_MARKS) s = core::replace_all(s, mark, "");
  for (std::string_view sep : SEPARATORS) s = core::replace_all(s, sep, "\n");
  std::vector<std::string> out;
  size_t start = 0;
  // For the last piece nl is the text's length, so start moves past it and the loop ends.
  for (size_t nl; start <= s.size(); start = nl + 1) {
    nl = s.find('\n', start);
    if (nl == std::string::npos) nl = s.size();
    std::string w = core::to_lower(core::trim(std::string_view(s).substr(start, nl - start)));
    if (!w.empty()) out.push_back(std::move(w));
  }
  return out;
}

bool meanings_overlap(std::string_view a, std::string_view b) {
  return meaning_words_overlap(meaning_words(a), meaning_words(b));
}

bool meaning_words_overlap(const std::vector<std::string>& wa, const std::vector<std::string>& wb) {
  for (const auto& x : wa)
    for (const auto& y : wb) {
      if (x == y) return true;
      const std::string& shorter = x.size() < y.size() ? x : y;
      const std::string& longer = x.size() < y.size() ? y : x;
      // Length is counted in characters, not bytes: "走る" inside "速く走る" overlaps, while a lone "目"
      // inside "目的" does not.
      if (core::char_count(shorter) >= 2 && longer.find(shorter) != std::string::npos) return true;
    }
  return false;
}

ChoicePool::ChoicePool(const std::vector<Card>& cards) : cards_(cards) {
  words_.reserve(cards.size());
  meanings_.reserve(cards.size());
  keys_.reserve(cards.size());
  levels_.reserve(cards.size());
  // Each card adds one entry to all four vectors, even with an empty word or meaning, because pick
  // uses one index for them all.
  for (const Card& c : cards) {
    keys_.push_back(key_hash(c));
    levels_.push_back(level_of(c));
    words_.push_back(word_key(c.word));
    meanings_.push_back(meaning_words(c.ja));
  }
}

std::optional<Choices> ChoicePool::pick(size_t right) const {
  const std::vector<Card>& cards = cards_;
  const Card& r = cards[right];
  const std::string& right_word = words_[right];
  const auto& right_level = levels_[right];
  const uint64_t seed = mix(keys_[right]);

  // Nearest first: same part of speech within a level, within three, at any level, then any card.
  struct Candidate {
    int tier;
    uint64_t order;
    size_t index;
  };
  std::vector<Candidate> candidates;
  for (size_t i = 0; i < cards.size(); ++i) {
    const Card& c = cards[i];
    if (i == right || meanings_[i].empty() || words_[i].empty() || words_[i] == right_word) continue;
    int tier = 3;
    if (c.pos == r.pos) {
      const auto& level = levels_[i];
      // A missing or unreadable level counts as a gap of 100, which lands in tier 2. Levels 5 and
      // 7 differ by 2 and give tier 1.
      const long long gap = level && right_level ? std::llabs(*level - *right_level) : 100;
      tier = gap <= 1 ? 0 : gap <= 3 ? 1 : 2;
    }
    candidates.push_back(Candidate{tier, mix(seed ^ keys_[i]), i});
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return std::tie(a.tier, a.order) < std::tie(b.tier, b.order);
  });

  // Three options that differ from each other in both the word and the meaning; the meanings
  // are compared only this far down the order, since most cards never get that near.
  std::vector<size_t> wrong;
  for (const Candidate& c : candidates) {
    if (meaning_words_overlap(meanings_[c.index], meanings_[right])) continue;
    // Wrong options are compared with each other for equality only; a partial overlap rules a card
    // out just against the right answer.
    const bool repeats = std::any_of(wrong.begin(), wrong.end(), [&](size_t w) {
      return words_[w] == words_[c.index] || meanings_[w] == meanings_[c.index];
    });
    if (repeats) continue;
    wrong.push_back(c.index);
    if (wrong.size() == 3) break;
  }
  // Too few usable cards give no question at all, not one with fewer options.
  if (wrong.size() < 3) return std::nullopt;

  Choices out;
  // The right card's hash fixes its place. With answer 2 the options are wrong[0], wrong[1],
  // right, wrong[2], since w advances only when a wrong one is placed.
  out.answer = static_cast<int>(seed % 4);
  for (int i = 0, w = 0; i < 4; ++i) out.options[i] = i == out.answer ? right : wrong[w++];
  return out;
}

}  // namespace lexo
