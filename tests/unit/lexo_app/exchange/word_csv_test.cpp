// The word CSV reader on hostile input: memory stays within a small multiple of the file.
#include "lexo_app/exchange/word_csv.h"

#include "core/paths.h"
#include "lexo_app/exchange/word_list_caps.h"
#include "peak_memory.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <tuple>

namespace lexo {
namespace {

constexpr size_t SIZE = 4 << 20;

TEST(WordCsvMemory, StaysUnderFourTimesTheFile) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer keeps freed memory in quarantine, so its peaks say nothing about ours; the
  // normal build measures them.
  GTEST_SKIP() << "peak memory is measured in the normal build";
#endif
  test_support::TempDir dir;
  const std::string header = "登録NO,英単語\n";
  std::string lines, words;
  while (lines.size() + header.size() < SIZE) lines += "a\n";
  // As many rows as a list may hold, the header among them, in about the same size.
  const std::string word = std::string(SIZE / WORD_LIST_ROWS_MAX, 'a') + "\n";
  for (size_t i = 1; i < WORD_LIST_ROWS_MAX; ++i) words += word;
  // What the file holds, and how many rows it hands over.
  const std::vector<std::tuple<const char*, std::string, size_t>> inputs = {
      {"one-letter lines", lines, 0},
      {"commas", std::string(SIZE, ','), 0},
      {"one-letter rows under a good header, past the row cap", header + lines, 0},
      {"word rows under a good header", header + words, WORD_LIST_ROWS_MAX - 1},
  };
  for (const auto& [what, text, rows] : inputs) {
    SCOPED_TRACE(what);
    const auto path = dir.path() / "in.csv";
    core::write_file(path, text);
    const long grown = test_support::peak_memory_growth([&, rows = rows] {
      size_t seen = 0;
      WordCsv(path).each([&](WordRow&&) { ++seen; });
      if (seen != rows) throw std::logic_error("rows lost");
    });
    EXPECT_LT(grown, static_cast<long>(4 * text.size())) << grown / 1024 << " KiB";
  }
}

}  // namespace
}  // namespace lexo
