/*
 * Checks the INI reader under its two rule sets. parse_ini returns the data together with an error
 * text, and get looks a value up by section and key. The lenient rules keep what was read before a
 * repeated key or section, while the strict ones give up the whole text on a fault and also expand
 * percent references.
 */
#include "core/ini.h"

#include <gtest/gtest.h>

namespace {

using core::INI_LENIENT;
using core::INI_STRICT;

TEST(IniLenient, EntriesCommentsContinuationsAndDefault) {
  auto r = core::parse_ini(
      "# comment\n[DEFAULT]\nshared = d\n[settings]\nKey = v ; kept\nwin: 97%\nmulti = a\n  b\n\n  c\n"
      "; another\nempty =\n",
      INI_LENIENT);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.data.get("settings", "key"), "v ; kept");
  EXPECT_EQ(r.data.get("settings", "KEY"), "v ; kept");
  EXPECT_EQ(r.data.get("settings", "win"), "97%");
  // Indented lines continue the value with their indent removed, and the blank line between them
  // is kept.
  EXPECT_EQ(r.data.get("settings", "multi"), "a\nb\n\nc");
  EXPECT_EQ(r.data.get("settings", "empty"), "");
  // A key missing from the section is looked up in DEFAULT.
  EXPECT_EQ(r.data.get("settings", "shared"), "d");
  EXPECT_EQ(r.data.get("Settings", "key"), std::nullopt);  // section names keep their case
  EXPECT_EQ(r.data.get("settings", "missing"), std::nullopt);
}

TEST(IniLenient, FaultRules) {
  struct Case {
    const char* text;
    const char* key;
    std::optional<std::string> value;
  };
  // Keys are compared without case, so A = 2 repeats a: the first value stays and b is never
  // reached.
  const Case cases[] = {
      // a line of no known kind is passed over
      {"[settings]\njunk line\na = 1\n", "a", "1"},
      // a repeated key stops the reading there; what came before applies
      {"[settings]\na = 1\nA = 2\nb = 3\n", "a", "1"},
      {"[settings]\na = 1\nA = 2\nb = 3\n", "b", std::nullopt},
      // a repeated section stops the reading too
      {"[settings]\na = 1\n[settings]\nb = 2\n", "b", std::nullopt},
      // an entry before the first section yields nothing at all
      {"a = 0\n[settings]\na = 1\n", "a", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = core::parse_ini(c.text, INI_LENIENT);
    EXPECT_EQ(r.data.get("settings", c.key), c.value) << c.text;
  }
}

TEST(IniStrict, KeysKeepCaseAndPercentInterpolates) {
  auto r = core::parse_ini("[DEFAULT]\nhost = example\n[settings]\nKey = v\nurl = https://%(host)s/a%%2Fb\n",
                           INI_STRICT);
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.data.get("settings", "Key"), "v");
  EXPECT_EQ(r.data.get("settings", "key"), std::nullopt);
  // %(host)s is taken from DEFAULT and %% becomes one percent sign, so a%%2Fb reads as a%2Fb.
  EXPECT_EQ(r.data.get("settings", "url"), "https://example/a%2Fb");
}

TEST(IniStrict, LonePercentOrMissingReferenceMakesTheValueUnreadable) {
  auto r = core::parse_ini("[settings]\nurl = a%2Fb\nref = %(nothing)s\n", INI_STRICT);
  // Parsing succeeds because references are expanded in get, so a bad value fails when it is asked
  // for.
  ASSERT_EQ(r.error, "");
  EXPECT_THROW(r.data.get("settings", "url"), core::IniError);
  EXPECT_THROW(r.data.get("settings", "ref"), core::IniError);
}

TEST(IniStrict, AnyFaultMakesTheWholeFileUnusable) {
  const char* texts[] = {
      "[settings]\na = 1\njunk\n",
      "[settings]\na = 1\na = 2\n",
      "[settings]\na = 1\n[settings]\n",
      "a = 1\n[settings]\n",
  };
  for (const char* t : texts) {
    auto r = core::parse_ini(t, INI_STRICT);
    EXPECT_NE(r.error, "") << t;
    // Even the entries read before the fault are dropped, so a caller can't work with half a file.
    EXPECT_FALSE(r.data.has_section("settings")) << t;
  }
}

}  // namespace
