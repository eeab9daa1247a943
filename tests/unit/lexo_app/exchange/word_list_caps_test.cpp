// The row cap both list readers share: rows with text count, the header among them; blank
// rows do not.
#include "lexo_app/exchange/any_csv.h"
#include "lexo_app/exchange/word_csv.h"
#include "lexo_app/exchange/word_list_caps.h"

#include <gtest/gtest.h>

namespace lexo {
namespace {

// `rows` includes the header, so the loop adds rows - 1 cards. `blank_between` follows each card,
// the last one too. The cards all share the number E1, which the readers do not mind.
WordListText list_of(size_t rows, const std::string& blank_between = "") {
  WordListText list;
  list.text = "登録NO,英単語\n";
  for (size_t i = 1; i < rows; ++i) list.text += "E1,a\n" + blank_between;
  return list;
}

TEST(WordListRowCap, BothReadersRefuseTheRowPastTheCap) {
  const std::string refusal = "行が多すぎます（200000 行まで）";
  // The blank filler " ,\n\n" adds a row of a space and an empty cell, then an empty line, after
  // each card.
  const std::vector<std::tuple<const char*, WordListText, std::string>> cases = {
      {"at the cap", list_of(WORD_LIST_ROWS_MAX), ""},
      {"at the cap with blank rows between", list_of(WORD_LIST_ROWS_MAX, " ,\n\n"), ""},
      {"one row past", list_of(WORD_LIST_ROWS_MAX + 1), refusal},
  };
  for (const auto& [name, list, error] : cases) {
    SCOPED_TRACE(name);
    size_t rows = 0;
    const WordCsv csv(list);
    csv.each([&](WordRow&&) { ++rows; });
    EXPECT_EQ(csv.error(), error);
    // A refused list hands over no rows at all, not the first 199999. At the cap, the header takes
    // one of the 200000 places.
    EXPECT_EQ(rows, error.empty() ? WORD_LIST_ROWS_MAX - 1 : 0);

    const AnyCsv any(list);
    EXPECT_EQ(any.error(), error);
    rows = 0;
    any.each(true, [&](size_t, std::vector<std::string>&) { return ++rows, true; });
    EXPECT_EQ(rows, error.empty() ? WORD_LIST_ROWS_MAX - 1 : 0);
  }
}

}  // namespace
}  // namespace lexo
