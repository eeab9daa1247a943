#include "installer/folder_mark.h"

#include <gtest/gtest.h>

#include <optional>

#include "temp_env.h"

using installer::folder_marked;
using installer::FolderMark;

TEST(FolderMark, HeldByAnotherProcessUntilItIsKilled) {
  TempEnv env;
  const fs::path dir = env.root() / "setup-a";
  fs::create_directories(dir);
  EXPECT_FALSE(folder_marked(dir));
  EXPECT_FALSE(folder_marked(env.root() / "missing"));
  {
    Child owner([&] {
      FolderMark mark(dir);
      ::pause();
    });
    ASSERT_TRUE(eventually([&] { return folder_marked(dir); }));
    // Only one holder at a time: a second copy cannot take over a folder in use.
    EXPECT_FALSE(FolderMark(dir).held());
    EXPECT_TRUE(folder_marked(dir));
  }
  // Killed: the kernel let go of the lock, the file stays behind unmarked.
  EXPECT_TRUE(fs::exists(dir / installer::MARK_NAME));
  EXPECT_FALSE(folder_marked(dir));

  // A program the holder starts does not carry the mark along once the holder lets go.
  std::optional<FolderMark> mine(std::in_place, dir);
  ASSERT_TRUE(mine->held());
  Child started({"/bin/sleep", "60"});
  const fs::path sleep = fs::canonical("/bin/sleep");
  ASSERT_TRUE(eventually([&] {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(started.pid()) + "/exe", ec) == sleep;
  }));
  EXPECT_TRUE(folder_marked(dir));
  mine.reset();
  EXPECT_FALSE(folder_marked(dir));
}
