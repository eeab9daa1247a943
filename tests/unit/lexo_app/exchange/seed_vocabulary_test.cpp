// The shipped seed vocabulary, read through the program's own reader: what a machine can
// check of 2,000 hand-written cards.
#include "core/codec.h"
#include "core/text.h"
#include "lexo_app/exchange/word_csv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

// MIRULEN_FIXTURES is set by the build, and the path climbs out of it, so the tests read the CSV
// in the program's own data folder and not a copy among the fixtures.
const std::filesystem::path SEED = std::filesystem::path(MIRULEN_FIXTURES) / "../../pages/data/internal/初期単語.csv";

// Compared as whole strings, so a variant spelling or a stray space in the column fails. 熟語 marks
// the phrases counted below.
const std::set<std::string> PARTS_OF_SPEECH = {"名詞",   "動詞",   "形容詞", "副詞",   "前置詞",
                                               "接続詞", "代名詞", "助動詞", "間投詞", "熟語"};

// Lower-case ASCII letter runs: apostrophes and hyphens split words ("it's", "go-went-gone").
std::vector<std::string> letter_words(const std::string& text) {
  // UTF-8 bytes of Japanese text or accented letters lie outside the ASCII ranges and end a run
  // just as a space does. "活用は go-went" gives "go" and "went". No empty word is ever returned.
  std::vector<std::string> out;
  std::string cur;
  for (char ch : text) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch >= 'a' && ch <= 'z') {
      cur += ch;
    } else if (!cur.empty()) {
      out.push_back(cur);
      cur.clear();
    }
  }
  // Text that ends in a letter has no separator after it to push the last word.
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// The word itself or a regular inflection: -s, -es, -ed, -d, -ing, -er, -est, -ly,
// y -> i, a dropped final e, a doubled final consonant.
bool regular_form_of(const std::string& token, const std::string& word) {
  if (token == word) return true;
  std::set<std::string> forms;
  // Endings are added without asking whether the result is English: "goed" passes for "go". That
  // is harmless in this direction, since a form matters only if the sentence contains it.
  for (const char* end : {"s", "es", "ed", "d", "ing", "er", "est", "ly"}) forms.insert(word + end);
  if (word.size() > 1 && word.back() == 'y') {
    std::string stem = word.substr(0, word.size() - 1);
    // "study" gives "studies" and "studied", "easy" gives "easily".
    for (const char* end : {"ies", "ied", "ier", "iest", "ily"}) forms.insert(stem + end);
  }
  if (word.size() > 1 && word.back() == 'e') {
    std::string stem = word.substr(0, word.size() - 1);
    // "make" gives "making". Results such as "maked" repeat forms from above, and the set absorbs
    // them.
    for (const char* end : {"ing", "ed", "er", "est"}) forms.insert(stem + end);
  }
  // "lie" loses two letters and gives "lying".
  if (word.size() > 2 && word.substr(word.size() - 2) == "ie") forms.insert(word.substr(0, word.size() - 2) + "ying");
  // "stop" gives "stopped". back() needs a word that is not empty, which letter_words guarantees
  // for its results.
  for (const char* end : {"ed", "ing", "er", "est"}) forms.insert(word + word.back() + end);
  return forms.count(token) > 0;
}

bool be_form(const std::string& token) {
  static const std::set<std::string> forms = {"be", "am", "is", "are", "was", "were", "been", "being", "m", "re"};
  return forms.count(token) > 0;
}

// Every word of the headword that carries meaning appears in the sentence, as itself, a
// regular form, or an irregular form that the note names ("過去形は went"). Articles and the placeholders of set phrases ("one's", "someone")
// may be replaced by the sentence's own words.
bool sentence_uses(const lexo::WordRow& card) {
  // The "s" is the tail of "one's" after the split at the apostrophe.
  static const std::set<std::string> replaceable = {"a", "an", "the", "one", "oneself", "someone", "something", "s"};
  // Notes may hold these words for other reasons, and almost any sentence has one, so finding one
  // proves nothing about the headword.
  static const std::set<std::string> too_common = {"a",  "an",  "the",  "to", "of", "in",  "on", "at",  "it", "and",
                                                   "or", "for", "with", "by", "i",  "you", "he", "she", "we", "they"};
  const auto sentence = letter_words(card.ex_en);
  const auto note = letter_words(card.note);
  const std::set<std::string> named(note.begin(), note.end());
  for (const auto& part : letter_words(card.word)) {
    if (replaceable.count(part)) continue;
    bool found = false;
    for (const auto& token : sentence) {
      if (regular_form_of(token, part) || (part == "be" && be_form(token))) found = true;
      // The note "withdraw-withdrew-withdrawn" names three words, so "withdrew" in the sentence
      // stands for "withdraw", which no regular ending reaches.
      if (named.count(token) && !too_common.count(token)) found = true;
    }
    if (!found) return false;
  }
  // A headword made up of replaceable words alone gets here with nothing to check.
  return true;
}

}  // namespace

TEST(SeedVocabulary, TwoThousandCompleteCardsAcrossTwentyLevels) {
  const lexo::WordCsv csv(SEED);
  ASSERT_EQ(csv.error(), "");
  std::vector<lexo::WordRow> rows;
  csv.each([&](lexo::WordRow&& row) { rows.push_back(std::move(row)); });
  // Fatal, unlike the checks in the loop: numbers and level order mean little if rows are missing.
  ASSERT_EQ(rows.size(), 2000u);

  std::set<std::pair<std::string, std::string>> keys;
  std::map<int, int> per_level;
  int phrases = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const lexo::WordRow& c = rows[i];
    char expected_no[24];
    // Registration numbers follow the file order without gaps: row 0 must be E0001, row 1999
    // E2000.
    std::snprintf(expected_no, sizeof expected_no, "E%04zu", i + 1);
    SCOPED_TRACE(c.reg_no + " " + c.word);
    EXPECT_EQ(c.reg_no, expected_no);
    EXPECT_EQ(c.branch_no, 1);
    // The key is word and part of speech together, so a word may return as another part of speech.
    EXPECT_TRUE(keys.insert({c.word, c.pos}).second) << "duplicate";
    for (const std::string* f : {&c.level, &c.word, &c.pos, &c.ja, &c.en, &c.ex_en, &c.ex_ja, &c.note})
      EXPECT_FALSE(f->empty());
    EXPECT_TRUE(PARTS_OF_SPEECH.count(c.pos)) << c.pos;
    phrases += c.pos == "熟語";
    // stoi throws on text that does not start with a number, which ends the test at that card.
    const int level = std::stoi(c.level);
    EXPECT_GE(level, 1);
    EXPECT_LE(level, 20);
    // Levels may repeat but not fall from one row to the next.
    if (i > 0) {
      EXPECT_GE(level, std::stoi(rows[i - 1].level)) << "level order";
    }
    ++per_level[level];
    EXPECT_TRUE(c.note.ends_with("。"));
    EXPECT_TRUE(sentence_uses(c)) << c.ex_en;
  }
  EXPECT_LE(phrases, 200);
  for (int level = 1; level <= 20; ++level) {
    // An average level holds 2000 / 20 = 100 cards, with 20 either way allowed. A level without
    // cards reads as 0 here and fails.
    EXPECT_GE(per_level[level], 80) << level;
    EXPECT_LE(per_level[level], 120) << level;
  }
}

TEST(SeedVocabulary, EveryLineFitsAndSurvivesTheExcelEncoding) {
  // Binary mode keeps the bytes as they are, so the carriage returns and the byte-order mark are
  // taken off by hand below.
  std::ifstream in(SEED, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::istringstream lines(all.str());
  int n = 0;
  for (std::string line; std::getline(lines, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (n == 0 && line.starts_with("\xEF\xBB\xBF"))
      line.erase(0, 3);  // the byte-order mark is the file's, not a text's
    EXPECT_LE(core::char_count(line), 300u) << "line " << n + 1;
    const std::string bytes = core::encode_cp932(line);
    // A character that code page 932 lacks cannot come back as itself. The fallback text makes a
    // failed decoding show up as a mismatch.
    EXPECT_EQ(core::decode_cp932(bytes).value_or("<undecodable>"), line) << "line " << n + 1;
  }
  // The header and 2000 cards. getline also splits at a line break inside quotes, so the count
  // holds only while each card stays on one line.
  EXPECT_EQ(n, 2001);
}

TEST(SeedVocabulary, TheSentenceRuleCatchesAMissingWord) {
  lexo::WordRow c;
  c.word = "withdraw";
  c.ex_en = "I took out 20,000 yen.";
  c.note = "活用は withdraw-withdrew-withdrawn。";
  // The sentence yields "i", "took", "out" and "yen"; none is a form of "withdraw" or named in the
  // note.
  EXPECT_FALSE(sentence_uses(c));
  c.ex_en = "I withdrew 20,000 yen.";
  EXPECT_TRUE(sentence_uses(c));
  // The old note stays but plays no part: "looking" is a regular form, "forward" and "to" stand as
  // themselves.
  c.word = "look forward to";
  c.ex_en = "I'm looking forward to it.";
  EXPECT_TRUE(sentence_uses(c));
  c.ex_en = "I'm looking at it.";
  // "looking" still covers "look", but nothing covers "forward".
  EXPECT_FALSE(sentence_uses(c));
}
