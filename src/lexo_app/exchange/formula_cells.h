// Cells a spreadsheet would take for a formula. The CSV files written for Excel put a "'" before
// a cell beginning with = + - @, a tab or a line break, so it opens as the text it is; a cell
// that already looks like one so treated (any "'"s, then one of those) gets one more "'", which
// keeps the rule reversible: the word list import takes exactly that one "'" off again, and
// every field comes back as it was ("'til" and "'80s" included).
#pragma once

#include <string>
#include <string_view>

namespace lexo {

// The cell as it is written: with a "'" before it when a spreadsheet would read a formula.
std::string guard_formula(std::string_view cell);
// The cell as written back to its text: one leading "'" less where guard_formula added it.
std::string_view unguard_formula(std::string_view cell);

}  // namespace lexo
