// Files replaced whole or not at all.
#include "core/replace_file.h"

#include "core/paths.h"
#include "temp_dir.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Lists files and folders alike, hidden ones included, so a leftover temporary shows up whatever
// it is called. Sorting is needed because the iteration order is unspecified.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `attempt` in a child process whose files may grow to 4 KiB only (the signal that would
// end it ignored, so a write past the limit fails as on a full disk); true when it threw.
bool throws_in_small_child(const std::function<void()>& attempt) {
  // The limit covers the whole process, and an ordinary user cannot raise a lowered hard limit
  // again, so it is set only in a child.
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      attempt();
    } catch (const std::exception&) {
      // Leaves at once, without the exit handlers and buffered output copied from the parent, and
      // keeps the child from running on into the remaining tests. Code 0 means the attempt threw,
      // 1 that it returned.
      _exit(0);
    }
    _exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal counts as false: only a caught exception is a proper failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ReplaceFile, PutsTheWholeFileInPlaceForItsOwnerOnly) {
  test_support::TempDir dir;
  const fs::path file = dir.path() / "list.csv";
  core::write_file(file, "old");
  core::replace_file(file, "new content");
  EXPECT_EQ(core::read_file(file), "new content");
  // The second form lets a callback fill a file whose path it is given. That file has to lie in
  // the target's folder, because a rename cannot cross file systems.
  core::replace_file(file, [&](const fs::path& temporary) {
    EXPECT_EQ(temporary.parent_path(), file.parent_path());
    core::write_file(temporary, "written by path");
  });
  EXPECT_EQ(core::read_file(file), "written by path");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask drops the file-type bits. The mode must be 0600 although the callback wrote the file
  // itself.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"list.csv"});
}

// Whatever fails, the old file stays as it was and no temporary file is left.
TEST(ReplaceFile, FailureLeavesTheOldFileAndNoTemporary) {
  test_support::TempDir dir;
  const fs::path file = dir.path() / "list.csv";
  // Sixteen times the child's limit of 4096 bytes, so the write fails part-way. The "half" case
  // fits within the limit and fails only through its own exception.
  const std::string big(64 * 1024, 'x');
  struct Case {
    const char* name;
    std::function<void()> attempt;
  };
  const Case cases[] = {
      {"no room for the bytes", [&] { core::replace_file(file, big); }},
      {"no room for the writer",
       [&] { core::replace_file(file, [&](const fs::path& t) { core::write_file(t, big); }); }},
      {"the writer gives up half-way",
       [&] {
         core::replace_file(file, [](const fs::path& t) {
           core::write_file(t, "half");
           throw std::runtime_error("gave up");
         });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs in the parent, outside the limit, and gives each case the same starting content.
    core::write_file(file, "old");
    EXPECT_TRUE(throws_in_small_child(c.attempt));
    // The child worked on the same disk, so the parent can see what the failed attempt left
    // behind.
    EXPECT_EQ(core::read_file(file), "old");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"list.csv"});
  }
}

TEST(ReplaceFile, FileSystemRefusalsNameTheFile) {
  test_support::TempDir dir;
  // A folder that is not empty cannot be replaced by a file. The other target fails earlier, since
  // its parent folder does not exist.
  fs::create_directories(dir.path() / "in the way" / "full");
  for (const fs::path& file : {dir.path() / "missing" / "list.csv", dir.path() / "in the way"}) {
    SCOPED_TRACE(file);
    try {
      core::replace_file(file, "bytes");
      ADD_FAILURE() << "no failure";
    } catch (const std::system_error& e) {
      // The message must hold the full path of the target, not just the system's reason.
      EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
  }
  // Neither failure may leave a temporary, create "missing" or touch what the blocking folder
  // holds.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"in the way"});
  EXPECT_EQ(names_in(dir.path() / "in the way"), std::vector<std::string>{"full"});
}

}  // namespace
