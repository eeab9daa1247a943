/*
 * Checks the detection of files and folders in use against real child processes, one holding a
 * file open and one working in a folder. A child needs time to get there, so the first positive
 * answer is polled with eventually.
 */
#include "installer/in_use.h"

#include <gtest/gtest.h>

#include "temp_env.h"

using installer::folder_in_use;
using installer::in_use;

TEST(InUse, AFileHeldOpenByAChildProcess) {
  TempEnv env;
  const fs::path file = env.root() / "held file.txt";
  put(file, "x");
  put(env.root() / "other.txt", "y");
  EXPECT_FALSE(in_use(file));
  EXPECT_FALSE(in_use(env.root() / "missing.txt"));
  {
    // The shell opens its $0, the path given last, as descriptor 3; exec then keeps that
    // descriptor in the same process, so ending the child releases the file.
    Child child({"/bin/sh", "-c", "exec 3<\"$0\"; exec sleep 60", file.string()});
    EXPECT_TRUE(eventually([&] { return in_use(file); }));
    EXPECT_FALSE(in_use(env.root() / "other.txt"));
    // Folders count what is held inside them, at any depth, but not a sibling with a longer name.
    EXPECT_TRUE(folder_in_use(env.root()));
  }
  EXPECT_FALSE(in_use(file));
}

TEST(InUse, AFolderAChildWorksIn) {
  TempEnv env;
  fs::create_directories(env.root() / "work/deep");
  // The name wor is a bare string prefix of work/deep, so matching must stop at path separators.
  fs::create_directories(env.root() / "wor");
  fs::create_directories(env.root() / "workshop");
  Child child({"/bin/sleep", "60"}, env.root() / "work/deep");
  ASSERT_TRUE(eventually([&] { return folder_in_use(env.root() / "work/deep"); }));
  EXPECT_TRUE(folder_in_use(env.root() / "work"));
  EXPECT_FALSE(folder_in_use(env.root() / "wor"));
  EXPECT_FALSE(folder_in_use(env.root() / "workshop"));
  child.stop();
  EXPECT_FALSE(folder_in_use(env.root() / "work"));
}
