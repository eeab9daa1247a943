// The "'" before a cell a spreadsheet would take for a formula, put on and taken off.
#include "lexo_app/exchange/formula_cells.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace lexo {
namespace {

constexpr std::string_view FORMULA_STARTS = "=+-@\t\r\n";

TEST(FormulaCells, GuardsWhatAFormulaBeginsWith) {
  struct Case {
    const char* cell;
    const char* written;
  };
  for (const Case& c : {Case{"=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"}, Case{"+81 3", "'+81 3"},
                        Case{"-ish", "'-ish"}, Case{"@home", "'@home"}, Case{"\tx", "'\tx"}, Case{"\rx", "'\rx"},
                        Case{"'=1+1", "''=1+1"}, Case{"''-", "'''-"}, Case{"'til", "'til"}, Case{"'80s", "'80s"},
                        Case{"'", "'"}, Case{"''", "''"}, Case{"a=b", "a=b"}, Case{" =1", " =1"}, Case{"", ""}}) {
    SCOPED_TRACE(c.cell);
    EXPECT_EQ(guard_formula(c.cell), c.written);
    EXPECT_EQ(unguard_formula(c.written), c.cell);
  }
}

// Random texts from an alphabet of little else than what the rule looks at.
TEST(FormulaCells, EveryTextComesBackAndNoneIsWrittenAsAFormula) {
  constexpr std::string_view ALPHABET = "=+-@'\t\r\nab ";
  std::mt19937 random(20261215);
  std::uniform_int_distribution<size_t> length(0, 8), letter(0, ALPHABET.size() - 1);
  for (int i = 0; i < 5000; ++i) {
    std::string text;
    for (size_t n = length(random); n > 0; --n) text += ALPHABET[letter(random)];
    const std::string written = guard_formula(text);
    ASSERT_EQ(unguard_formula(written), text) << testing::PrintToString(text);
    ASSERT_TRUE(written.empty() || FORMULA_STARTS.find(written.front()) == std::string_view::npos)
        << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace lexo
