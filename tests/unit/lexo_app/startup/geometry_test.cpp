#include "lexo_app/startup/geometry.h"

#include "lexo_app/settings/config.h"
#include "support.h"

#include <gtest/gtest.h>

namespace {

using lexo::testing::ProgramDir;

struct Case {
  const char* settings;
  core::Rect work;
  core::Rect expected;
};

class Geometry : public ::testing::TestWithParam<Case> {};

TEST_P(Geometry, FollowsTheSettingsAndTheWorkArea) {
  ProgramDir dir;
  dir.write_settings(GetParam().settings);
  const core::Rect g = lexo::window_geometry(GetParam().work);
  const core::Rect& e = GetParam().expected;
  EXPECT_EQ(g.left, e.left);
  EXPECT_EQ(g.top, e.top);
  EXPECT_EQ(g.width, e.width);
  EXPECT_EQ(g.height, e.height);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, Geometry,
    ::testing::Values(
        // defaults: 97 % of the 1002 pixels left below y = 38
        Case{"", {0, 0, 1920, 1040}, {38, 38, 1180, 971}}, Case{"", {0, 0, 1366, 768}, {38, 38, 1180, 708}},
        Case{"", {0, 0, 800, 600}, {38, 38, 762, 545}},
        // a work area that does not start at 0,0 (panel on the left and on top)
        Case{"", {64, 27, 1856, 1053}, {102, 65, 1180, 984}},
        // half the work-area width from its left edge
        Case{"[settings]\nwindow_x = 50%\n", {0, 0, 1920, 1040}, {960, 38, 960, 971}},
        // unreadable width: 90 % of the available 1882
        Case{"[settings]\nwindow_width = abc\n", {0, 0, 1920, 1040}, {38, 38, 1693, 971}},
        // never below 760 x 480, even past the work area
        Case{"[settings]\nwindow_width = 300\nwindow_height = 200\n", {0, 0, 1920, 1040}, {38, 38, 760, 480}},
        Case{"[settings]\nwindow_x = 1900\nwindow_y = auto\n", {0, 0, 1920, 1040}, {1900, 38, 760, 971}},
        // an unreadable position falls back to 90 % as well
        Case{"[settings]\nwindow_y = x%\n", {0, 0, 1000, 1000}, {38, 900, 962, 480}}));

TEST(Measure, ReadsPercentagesNumbersAndFallsBack) {
  EXPECT_EQ(lexo::_measure("", 1000, "38"), 38);
  EXPECT_EQ(lexo::_measure(" AUTO ", 1000, "97%"), 970);
  EXPECT_EQ(lexo::_measure("12.9", 1000, "38"), 12);
  EXPECT_EQ(lexo::_measure("-12.9", 1000, "38"), -12);
  EXPECT_EQ(lexo::_measure("33.3%", 1001, "38"), 333);
  EXPECT_EQ(lexo::_measure("abc", 1001, "38"), 900);
  EXPECT_EQ(lexo::_measure("%", 1001, "38"), 900);
  EXPECT_EQ(lexo::_measure("inf", 1001, "38"), 900);
  EXPECT_EQ(lexo::_measure("1e300%", 1001, "38"), 900);
}

TEST(WorkArea, PrefersThePrimaryWorkAreaThenTheScreenThenAFixedSize) {
  host::Screen primary{{0, 0, 1920, 1080}, {0, 27, 1920, 1053}};
  host::Screen no_work{{100, 100, 1280, 1024}, {0, 0, 0, 0}};
  auto eq = [](core::Rect a, core::Rect b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
  };
  EXPECT_TRUE(eq(lexo::work_area({primary, no_work}), {0, 27, 1920, 1053}));
  EXPECT_TRUE(eq(lexo::work_area({no_work, primary}), {0, 0, 1280, 1024}));
  EXPECT_TRUE(eq(lexo::work_area({}), {0, 0, 1366, 768}));
}

}  // namespace
