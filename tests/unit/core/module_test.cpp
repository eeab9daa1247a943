/*
 * Checks which module file core::module_path accepts for a given executable, and the exact message
 * when it refuses. The fixture builds "prog/_internal" with a module file in a temporary folder;
 * the tests then change modes, owners, file kinds or places and read the outcome through
 * refusal(). The last test asks module_entry for a module that is absent beside the running test
 * program, so nothing is loaded at all.
 */
#include "core/module.h"

#include "core/paths.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

namespace {

namespace fs = std::filesystem;

constexpr const char* NAME = "mirulen_test.so";

// Turns the outcome into text a table can compare: empty when a path came back, otherwise the
// message. An exception of another type passes through and fails the test.
std::string refusal(const fs::path& exe, const std::string& file_name = NAME) {
  try {
    core::module_path(exe, file_name);
    return "";
  } catch (const core::ModuleError& e) {
    return e.what();
  }
}

class ModulePath : public ::testing::Test {
 protected:
  // Also called by hand between table cases, so it must be able to build the folder again from
  // nothing. The modes are set explicitly because the umask would otherwise decide them.
  void SetUp() override {
    fs::create_directories(internal_);
    core::write_file(module_, "not loaded by these tests");
    fs::permissions(internal_, fs::perms(0755));
    fs::permissions(module_, fs::perms(0755));
  }

  // Must stay first: members are initialised in order of declaration, the paths below are built
  // from dir_, and module_ is built from internal_. No file is made at exe_, only its path is
  // used.
  test_support::TempDir dir_;
  const fs::path exe_ = dir_.path() / "prog/lexo_cli";
  const fs::path internal_ = dir_.path() / "prog/_internal";
  const fs::path module_ = internal_ / NAME;
};

TEST_F(ModulePath, OnlyAFolderAndFileNobodyElseCanWrite) {
  const std::string writable = "ほかの利用者も書き換えられるので読み込みません: ";
  const std::string owned = "ほかの利用者のものなので読み込みません: ";
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string refusal;  // empty: the module's path is given
  };
  // Write permission for the group alone is enough for a refusal, as the 0775 cases show, and the
  // message names whichever of folder or module is at fault.
  std::vector<Case> cases = {
      {"0755 and 0755", [] {}, ""},
      {"read-only module", [&] { fs::permissions(module_, fs::perms(0500)); }, ""},
      {"module 0666", [&] { fs::permissions(module_, fs::perms(0666)); }, writable + module_.string()},
      {"module 0775", [&] { fs::permissions(module_, fs::perms(0775)); }, writable + module_.string()},
      {"folder 0777", [&] { fs::permissions(internal_, fs::perms(0777)); }, writable + internal_.string()},
      {"folder 0775", [&] { fs::permissions(internal_, fs::perms(0775)); }, writable + internal_.string()},
      {"link to a planted 0666 file",
       [&] {
         // The link's target is open to all writers, yet the expected message gives the link's own
         // path, the one the program asked for.
         const fs::path planted = dir_.path() / "planted.so";
         core::write_file(planted, "planted");
         fs::permissions(planted, fs::perms(0666));
         fs::remove(module_);
         fs::create_symlink(planted, module_);
       },
       writable + module_.string()},
      {"a folder in place of the module",
       [&] {
         fs::remove(module_);
         fs::create_directory(module_);
       },
       "ふつうのファイルではありません: " + module_.string()},
  };
  // Only root can give a file to another user; 65534 is "nobody".
  if (::geteuid() == 0) {
    cases.push_back({"module of another user", [&] { ASSERT_EQ(::chown(module_.c_str(), 65534, 65534), 0); },
                     owned + module_.string()});
    cases.push_back({"folder of another user", [&] { ASSERT_EQ(::chown(internal_.c_str(), 65534, 65534), 0); },
                     owned + internal_.string()});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already run SetUp once, which does no harm to the first round; later
    // rounds need it because the folder is removed at the end of each.
    SetUp();
    c.change();
    EXPECT_EQ(refusal(exe_), c.refusal);
    if (c.refusal.empty()) {
      EXPECT_EQ(core::module_path(exe_, NAME), module_);
    }
    // Takes away changed modes, owners and links along with the folder, so no case inherits the
    // state of the one before.
    fs::remove_all(internal_);
  }
}

// A copy beside the executable is not taken, and a program whose own path is unknown or
// relative loads nothing, even with a module in the working folder's "_internal".
TEST_F(ModulePath, NeverBesideTheProgramNorRelative) {
  // The "_internal" folder stays but is now empty, and the message still names the path inside it.
  fs::rename(module_, dir_.path() / "prog" / NAME);
  EXPECT_EQ(refusal(exe_), "ファイルがありません: " + module_.string());

  fs::rename(dir_.path() / "prog" / NAME, module_);
  const fs::path before = fs::current_path();
  // From here a relative lookup would find "_internal" and the module in it, so the refusals come
  // from the form of the program's path and not from an absent file. The working folder belongs to
  // the whole process and is put back below.
  fs::current_path(dir_.path() / "prog");
  const std::string no_program = "プログラムの場所が分かりません（/proc/self/exe が読めません）";
  EXPECT_EQ(refusal("lexo_cli"), no_program);
  EXPECT_EQ(refusal("./lexo_cli"), no_program);
  EXPECT_EQ(refusal(""), no_program);
  fs::current_path(before);
}

// The running program looks in the "_internal" folder beside its own executable.
TEST(ModuleEntry, LooksBesideTheRunningExecutableOnly) {
  const fs::path expected = core::exe_path().parent_path() / "_internal" / "mirulen_absent.so";
  ASSERT_TRUE(expected.is_absolute());
  try {
    core::module_entry("mirulen_absent.so", "entry", 1);
    // Without this, a call that returned normally would let the test pass.
    ADD_FAILURE() << "loaded a module that does not exist";
  } catch (const core::ModuleError& e) {
    EXPECT_EQ(std::string(e.what()), "ファイルがありません: " + expected.string());
  }
}

}  // namespace
