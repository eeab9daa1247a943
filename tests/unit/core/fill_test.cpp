#include "core/fill.h"

#include <gtest/gtest.h>

TEST(Fill, PlaceholdersInOrder) {
  EXPECT_EQ(core::fill("%d行目: %s", {"3", "登録NO が空です"}), "3行目: 登録NO が空です");
  EXPECT_EQ(core::fill("%s / %s", {"a"}), "a / %s");
  EXPECT_EQ(core::fill("100% %x %", {"a"}), "100% %x %");
  // A value is never read as a pattern of its own.
  EXPECT_EQ(core::fill("[%s] %s", {"%s", "b"}), "[%s] b");
}
