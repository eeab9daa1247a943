/*
 * Checks the search for an application's PNG icons in a theme folder, using a temporary tree that
 * mixes matching paths with near misses.
 */
#include "core/icon_theme.h"

#include <gtest/gtest.h>

#include "core/paths.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

TEST(IconTheme, FindsTheSquareRenderingsSmallestFirst) {
  test_support::TempDir dir("mirulen-icons-");
  const fs::path theme = dir.path() / "hicolor";
  for (const char* rel :
       {"256x256/apps/mirulen.png", "16x16/apps/mirulen.png", "48x48/apps/mirulen.png", "32x32/apps/other.png",
        "scalable/apps/mirulen.png", "64x32/apps/mirulen.png", "x/apps/mirulen.png", "128x128/mirulen.png"}) {
    fs::create_directories((theme / rel).parent_path());
    // The content is no real image, so files are chosen by path alone.
    core::write_file(theme / rel, "png");
  }
  fs::create_directories(theme / "64x64/apps/mirulen.png");  // a folder, not a file
  // The order is by number: sorted as text, 256x256 would come before 48x48.
  const std::vector<fs::path> expected = {theme / "16x16/apps/mirulen.png", theme / "48x48/apps/mirulen.png",
                                          theme / "256x256/apps/mirulen.png"};
  EXPECT_EQ(core::theme_icon_files(theme, "mirulen"), expected);
  EXPECT_TRUE(core::theme_icon_files(dir.path() / "missing", "mirulen").empty());
}
