/*
 * Checks the expansion of "~" and of environment variables in three notations, and the making of a
 * file URL from a path.
 */
#include "core/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(ExpandUserAndVars, AllFormsAndUnknownNamesStay) {
  // Fixed values in the test's own environment keep the expected paths the same on any machine.
  setenv("HOME", "/home/u", 1);
  setenv("MIRULEN_X", "/data", 1);
  unsetenv("MIRULEN_NOPE");
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"~/study/lexo.db", "/home/u/study/lexo.db"},
      {"%MIRULEN_X%/a", "/data/a"},
      {"$MIRULEN_X/a", "/data/a"},
      {"${MIRULEN_X}b", "/datab"},
      {"%MIRULEN_NOPE%\\study", "%MIRULEN_NOPE%\\study"},
      {"$MIRULEN_NOPE/x", "$MIRULEN_NOPE/x"},
      {"${MIRULEN_NOPE}", "${MIRULEN_NOPE}"},
      {"50%", "50%"},
      {"a~b", "a~b"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::expand_user_and_vars(c.in), c.out) << c.in;
}

TEST(FileUrl, PercentEncodesOutsideTheSafeSet) {
  // The three UTF-8 bytes of 画 are escaped one by one as %E7%94%BB, while slashes stay.
  EXPECT_EQ(core::file_url("/home/a b/画.html"), "file:///home/a%20b/%E7%94%BB.html");
}

}  // namespace
