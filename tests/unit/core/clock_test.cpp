// Times counted as the wall clock shows them, and the clock tests move.
#include "core/clock.h"

#include "core/paths.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Clock, CivilTimesReadAndWriteBack) {
  struct Case {
    const char* text;
    bool valid;
  };
  for (const Case& c : {Case{"1970-01-01 00:00:00", true}, Case{"2024-02-29 23:59:59", true},
                        Case{"2026-12-31 12:00:00 and more", true}, Case{"2026-13-01 00:00:00", false},
                        Case{"2026-01-01", false}, Case{"2026/01/01 00:00:00", false}, Case{"", false}}) {
    const auto t = core::parse_civil(c.text);
    ASSERT_EQ(t.has_value(), c.valid) << c.text;
    if (t) {
      EXPECT_EQ(core::civil_date(t->day), std::string(c.text).substr(0, 10));
    }
  }
  EXPECT_EQ(core::parse_civil("2024-03-01 00:00:00")->day - core::parse_civil("2024-02-28 23:00:00")->day, 2);
  EXPECT_EQ(core::parse_civil("1970-01-02 01:00:01")->seconds(), 86400 + 3601);
}

TEST(Clock, MirulenNowSetsTheClockDirectlyOrThroughAFile) {
  test_support::TempDir dir;
  setenv("MIRULEN_NOW", "2030-05-06 07:08:09", 1);
  EXPECT_EQ(core::now_s(), "2030-05-06 07:08:09");
  const auto file = dir.path() / "now";
  core::write_file(file, "2031-01-02 03:04:05\n");
  setenv("MIRULEN_NOW", file.c_str(), 1);
  EXPECT_EQ(core::today_s(), "2031-01-02");
  core::write_file(file, "2031-01-09 03:04:05\n");
  EXPECT_EQ(core::today_s(), "2031-01-09");
  unsetenv("MIRULEN_NOW");
  EXPECT_NE(core::today_s(), "2031-01-09");
}

}  // namespace
