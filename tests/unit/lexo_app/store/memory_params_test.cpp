// The parameter line of the settings file: what reads, what falls back to the defaults and why.
#include "lexo_app/store/memory_params.h"

#include "lexo_app/methods/prepare.h"
#include "support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lexo {
namespace {

std::string line_of(MemoryParams w) { return memory_params_line(w); }

TEST(MemoryParams, LinesReadOrGiveTheDefaultsWithTheReason) {
  MemoryParams fitted = DEFAULT_MEMORY_PARAMS;
  fitted[0] = 0.5;
  fitted[20] = 0.3;
  // The written line separates its numbers with commas; turning each into a space shows that
  // blanks alone separate them too.
  std::string spaced = line_of(fitted);
  for (auto& c : spaced)
    if (c == ',') c = ' ';
  MemoryParams high = DEFAULT_MEMORY_PARAMS;
  high[20] = 0.81;
  MemoryParams low = DEFAULT_MEMORY_PARAMS;
  low[4] = 0.99;
  std::string twenty = line_of(DEFAULT_MEMORY_PARAMS);
  // Cutting from the last comma drops the final number and leaves 20 of the 21.
  twenty.erase(twenty.rfind(','));
  struct Case {
    const char* what;
    std::string line;
    MemoryParams expected;
    // Whether a reason must come with the result. A line holding no numbers at all means nothing
    // was set, so it gives the defaults without one, while a line that was filled in wrongly gives
    // the defaults and a reason.
    bool problem;
  };
  const std::vector<Case> cases = {
      {"a written line", line_of(fitted), fitted, false},
      {"spaces between", spaced, fitted, false},
      {"empty", "", DEFAULT_MEMORY_PARAMS, false},
      {"only separators", " , ,", DEFAULT_MEMORY_PARAMS, false},
      {"20 numbers", twenty, DEFAULT_MEMORY_PARAMS, true},
      {"22 numbers", line_of(fitted) + ", 1", DEFAULT_MEMORY_PARAMS, true},
      {"NaN", "nan" + line_of(fitted).substr(line_of(fitted).find(',')), DEFAULT_MEMORY_PARAMS, true},
      {"a word", "x" + line_of(fitted).substr(line_of(fitted).find(',')), DEFAULT_MEMORY_PARAMS, true},
      {"decay above its bound", line_of(high), DEFAULT_MEMORY_PARAMS, true},
      {"difficulty below its bound", line_of(low), DEFAULT_MEMORY_PARAMS, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ReadParams r = read_memory_params(c.line);
    // Compared exactly, so writing a line and reading it back must not change a parameter at all.
    // For the bad lines it also shows that no readable part of them is kept: the defaults come
    // back whole.
    EXPECT_EQ(r.w, c.expected);
    EXPECT_EQ(!r.problem.empty(), c.problem);
  }
}

TEST(MemoryParams, AnUnreadableLineInTheSettingsIsLoggedAndTheDefaultsHold) {
  testing::ProgramDir dir;
  MemoryParams fitted = DEFAULT_MEMORY_PARAMS;
  fitted[2] = 4.5;
  dir.write_settings("[settings]\nmemory_params = " + line_of(fitted) + "\n");
  // The settings are read once after each write, so the second read must see the new file and not
  // the values of the first.
  EXPECT_EQ(study_settings().memory_params, fitted);
  dir.write_settings("[settings]\nmemory_params = 1, 2, 3\n");
  EXPECT_EQ(study_settings().memory_params, DEFAULT_MEMORY_PARAMS);
  // The log must name the setting, so that a user can tell which line was passed over.
  EXPECT_NE(dir.log_text().find("memory_params"), std::string::npos);
}

}  // namespace
}  // namespace lexo
