/*
 * Checks reading and writing of separated text. parse returns the rows at once, Reader hands over
 * one row per call cell by cell, and append_row writes a row that parse can read back. Faults
 * arrive as an Error carrying a line number.
 */
#include "core/csv.h"

#include <gtest/gtest.h>

#include <utility>

namespace core::csv {
namespace {

TEST(CsvParse, QuotingRules) {
  const std::vector<std::pair<std::string, std::vector<Row>>> cases = {
      {"a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
      {"a,b", {{"a", "b"}}},
      {"\"x,y\",\"say \"\"hi\"\"\"\n", {{"x,y", "say \"hi\""}}},
      {"\"two\nlines\",z\n", {{"two\nlines", "z"}}},
      {"a,,\n", {{"a", "", ""}}},
      {"\n\n", {{""}, {""}}},
      {"", {}},
      // A quote inside an unquoted cell is an ordinary character; text after a closing quote stays.
      {"a\"b,c\n", {{"a\"b", "c"}}},
      {"\"ab\"c,d\n", {{"abc", "d"}}},
      {" \"a\",b\n", {{" \"a\"", "b"}}},
  };
  for (const auto& [text, rows] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse(text), rows);
  }
}

TEST(CsvParse, TabSeparatedKeepsCommasAndQuotedTabs) {
  Reader reader("a\tb,c\n\"x\ty\"\tz\n", CELL_MAX, '\t');
  std::vector<Row> rows;
  Row row;
  // next passes the cells of one row to the callback and returns false when no row is left. The
  // exchange stores the row and leaves an empty one for the next round.
  while (reader.next([&](size_t, const std::string& cell) { row.push_back(cell); }))
    rows.push_back(std::exchange(row, {}));
  EXPECT_EQ(rows, (std::vector<Row>{{"a", "b,c"}, {"x\ty", "z"}}));
}

TEST(CsvParse, RefusesAnUnclosedQuoteAndOverlongCells) {
  try {
    parse("h1,h2\nok,1\n\"open,2\nmore\n");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.line, 3u);
    EXPECT_STREQ(e.what(), "引用符が閉じていません（3 行目から）");
  }
  // The limit is inclusive: 100 characters pass and 101 fail.
  EXPECT_NO_THROW(parse("a," + std::string(100, 'x'), 100));
  try {
    parse("a\nb," + std::string(101, 'x'), 100);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.line, 2u);
  }
}

TEST(CsvWrite, QuotesOnlyWhereNeeded) {
  std::string out;
  append_row(out, {"plain", "a,b", "say \"hi\"", "two\nlines", "", "例、実例"});
  EXPECT_EQ(out, "plain,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",,例、実例\r\n");
  // The two bytes of the line end are cut off, so this reads back a last row without a newline.
  EXPECT_EQ(parse(out.substr(0, out.size() - 2)),
            (std::vector<Row>{{"plain", "a,b", "say \"hi\"", "two\nlines", "", "例、実例"}}));
}

}  // namespace
}  // namespace core::csv
