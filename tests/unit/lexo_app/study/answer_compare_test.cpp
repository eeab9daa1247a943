#include "lexo_app/study/answer_compare.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lexo {
namespace {

// The marks as text: wrong pieces in brackets, so a case states them in one line.
std::string shown(const AnswerComparison& c) {
  std::string out;
  for (const AnswerMark& m : c.marks) out += m.wrong ? "[" + m.text + "]" : m.text;
  return out;
}

TEST(AnswerCompare, FoldingWordsAndSentences) {
  struct Case {
    const char* typed;
    const char* expected;
    bool sentence;
    bool equal, near;
    const char* marks;
  };
  const Case cases[] = {
      {"apple", "apple", false, true, false, "apple"},
      {"  Apple　", "apple", false, true, false, "  Apple　"},    // case and outer spaces, U+3000 too
      {"ａｐｐｌｅ", "apple", false, true, false, "ａｐｐｌｅ"},  // full width folds by NFKC
      {"APPLE", "apple", false, true, false, "APPLE"},
      {"don’t", "don't", false, true, false, "don’t"},  // curly and straight apostrophes
      {"Achilles‘ heel", "Achilles' heel", false, true, false, "Achilles‘ heel"},
      {"look  forward to", "look forward to", false, true, false, "look  forward to"},
      {"apple.", "apple", false, false, true, "apple[.]"},  // outside sentences punctuation counts
      {"houze", "house", false, false, true, "hou[z]e"},    // one wrong letter, five letters
      {"hous", "house", false, false, true, "hou[s]"},      // one missing, marked where it is
      {"housse", "house", false, false, true, "hou[s]se"},  // one extra
      {"bok", "book", false, false, false, "b[o]k"},        // one off but shorter than five
      {"hoose", "house", false, false, true, "ho[o]se"},
      {"hooze", "house", false, false, false, "ho[oz]e"},  // two off
      {"", "house", false, false, false, ""},
      {"りんご", "apple", false, false, false, "[りんご]"},
      {"I have two apples in my bag", "I have two apples in my bag.", true, true, false, "I have two apples in my bag"},
      {"i HAVE two apples, in my bag!!", "I have two apples in my bag.", true, true, false,
       "i HAVE two apples, in my bag!!"},
      {"I have two aples in my bag.", "I have two apples in my bag.", true, false, true,
       "I have two a[p]les in my bag."},
      {"I have too apples in my bag.", "I have two apples in my bag.", true, false, false,
       "I have t[o]o apples in my bag."},  // one letter off, but a short word
      {"I have apples in my bag.", "I have two apples in my bag.", true, false, false, "I have apples in my bag."},
      {"I have two red apples in my bag.", "I have two apples in my bag.", true, false, false,
       "I have two [red] apples in my bag."},
      {"I’m sure it's fine", "I'm sure it’s fine.", true, true, false, "I’m sure it's fine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " / " + c.expected);
    const AnswerComparison got = compare_answer(c.typed, c.expected, c.sentence);
    EXPECT_EQ(got.equal, c.equal);
    EXPECT_EQ(got.near, c.near);
    EXPECT_EQ(shown(got), c.marks);
  }
}

TEST(AnswerCompare, AnyTypedTextComesBackWhole) {
  const std::string long_text(50000, 'a');
  std::string padded(3000, ' ');
  padded += 'x';
  const std::vector<std::string> cases = {long_text, "\xff\xfe broken", "😀 emoji ÿ", std::string("nul\0inside", 10),
                                          padded};
  for (const std::string& typed : cases)
    for (bool sentence : {false, true}) {
      SCOPED_TRACE(typed.substr(0, 20));
      const AnswerComparison got = compare_answer(typed, "apple", sentence);
      EXPECT_FALSE(got.equal);
      std::string joined;
      for (const AnswerMark& m : got.marks) joined += m.text;
      EXPECT_EQ(joined, typed);
    }
}

}  // namespace
}  // namespace lexo
