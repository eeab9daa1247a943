/*
 * Checks two readings of yes and no words. switch_on has two outcomes and takes what it does not
 * know as off; yes_no has a third, an empty optional for text that is no answer.
 */
#include "core/yes_no.h"

#include <gtest/gtest.h>

TEST(YesNo, SwitchValues) {
  for (const char* yes : {"1", "true", " TRUE ", "yes", "On", "はい", "\u3000on\u3000"})
    EXPECT_TRUE(core::switch_on(yes)) << yes;
  for (const char* no : {"", "0", "false", "no", "off", "いいえ", "y", "2"}) EXPECT_FALSE(core::switch_on(no)) << no;
}

TEST(YesNo, AnswersInBothLanguages) {
  // The two functions differ on some words: "2" is off as a switch but no answer here, and the
  // letter y is a yes only here.
  const struct {
    const char* text;
    std::optional<bool> expected;
  } cases[] = {
      {"はい", true},     {" する ", true},        {"Y", true},         {"on", true},         {"1", true},
      {"いいえ", false},  {"しない", false},       {"NO", false},       {"\u3000off", false}, {"0", false},
      {"", std::nullopt}, {"maybe", std::nullopt}, {"2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(core::yes_no(c.text), c.expected) << c.text;
}
