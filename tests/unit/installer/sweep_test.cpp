/*
 * Runs the sweep against a list file that carries folder paths from one start of the installer to
 * the next. The tests write the list and lay out folders of chosen age, name, owner and use, call
 * sweep_temp_for with the current folder, then compare the number removed, the folders left and
 * the exact text of the new list. Entries worth another try stay on the list in their order, and
 * the current folder goes on at the end so that a later run can remove it.
 */
#include "installer/sweep.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/text.h"
#include "installer/folder_mark.h"
#include "installer/resources.h"
#include "temp_env.h"

using installer::PENDING_NAME;
using installer::sweep_temp_for;

namespace {

// The tests compare the whole list file, so this must match the text the sweep writes byte for
// byte.
const std::string HEADER =
    "# このインストーラが、次に起動したときに片づける一時フォルダの控えです。\n"
    "# 消しても構いません（そのときは、残ったフォルダを手で消してください）。\n";

// The time is set last because creating the file inside changes the folder's own modification
// time. Five minutes is old enough for the sweep to remove it.
fs::path old_folder(const fs::path& p) {
  put(p / "installer_ui.html", "x");
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  return p;
}

// The user's runtime folder in the test root; the list goes into mirulen-setup inside it.
struct SweepEnv : TempEnv {
  // Only "run" is made here; the mirulen-setup folder inside it is left for the sweep to create.
  // TempEnv's destructor puts the variable back.
  SweepEnv() {
    fs::create_directories(root() / "run");
    set("XDG_RUNTIME_DIR", root() / "run");
  }
  fs::path tmp() const { return root() / "tmp"; }
  fs::path list() const { return root() / "run/mirulen-setup" / PENDING_NAME; }
};

TEST(Sweep, FirstRunListsTheCurrentFolderOnly) {
  SweepEnv env;
  const fs::path current = env.tmp() / "Mirulen-setup-aaaaaa";
  fs::create_directories(current);
  EXPECT_EQ(sweep_temp_for(current), 0);
  EXPECT_EQ(get(env.list()), HEADER + current.string() + "\n");
}

TEST(Sweep, WithoutAnExtractionFolderNothingIsReadOrWritten) {
  TempEnv env;
  env.set("TMPDIR", env.root());
  installer::set_extraction_dir(std::nullopt);
  EXPECT_EQ(installer::sweep_temp(), 0);
  EXPECT_TRUE(fs::is_empty(env.root() / "home"));
  // The one entry is "home", which TempEnv itself made, so the sweep added nothing beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(env.root()), fs::directory_iterator()), 1);
}

TEST(Sweep, ProcessesTheLastTwentyEntries) {
  SweepEnv env;
  const fs::path tmp = env.tmp();
  const fs::path current = tmp / "Mirulen-setup-Currnt";
  fs::create_directories(current);

  // These five come before the last twenty entries. They are old enough to go, yet their folders
  // stay, and they drop off the list all the same.
  std::vector<fs::path> unexamined;
  for (int i = 0; i < 5; ++i) unexamined.push_back(old_folder(tmp / ("Mirulen-setup-early" + std::to_string(i))));
  const fs::path young = tmp / "Mirulen-setup-young0";
  put(young / "f", "x");
  const fs::path removable = old_folder(tmp / "Mirulen-setup-old000");
  const fs::path with_spare = old_folder(tmp / "Mirulen-setup-spare0");
  old_folder(tmp / "Mirulen-setup-spare0.old");
  const fs::path held = old_folder(tmp / "Mirulen-setup-held00");

  std::string list = HEADER + "\n";
  for (const auto& p : unexamined) list += p.string() + "\n";
  for (int i = 0; i < 14; ++i) list += (tmp / ("Mirulen-setup-gone" + std::to_string(10 + i))).string() + "\n";
  list += "   \n# a comment\n";
  // With spaces before the "#" this line counts as an entry, not as a comment. It makes up the
  // twenty: 14 gone, this one, the lower-case path, young, removable, with_spare and held. Were it
  // passed over, the last of the "early" folders would move into range and be removed.
  list += "  # " + (tmp / "not-a-comment").string() + "\n";
  // Differs from the current folder in case only, so it names another path, which does not exist.
  // It is dropped, and the current folder is still added in its own spelling.
  list += core::to_lower(current.string()) + "\n";
  // From here on the entries have a carriage return, spaces around them or, for the last one, no
  // line end. The path must come out bare each time, as the rewritten list shows.
  list += young.string() + "\r\n";
  list += "  " + removable.string() + "  \n";
  list += with_spare.string() + "\n";
  list += held.string();
  put(env.list(), list);

  Child holder({"/bin/sleep", "60"}, held);
  // The constructor returns right after the fork, so wait until the child has really moved into
  // the folder; a sweep before that would find nothing holding it.
  ASSERT_TRUE(eventually([&] { return fs::read_symlink("/proc/" + std::to_string(holder.pid()) + "/cwd") == held; }));

  // The two are removable and with_spare. The ".old" spare goes together with its folder and is
  // not counted on its own.
  EXPECT_EQ(sweep_temp_for(current), 2);
  EXPECT_EQ(get(env.list()), HEADER + young.string() + "\n" + held.string() + "\n" + current.string() + "\n");
  for (const auto& p : unexamined) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::exists(young));
  EXPECT_TRUE(fs::exists(held / "installer_ui.html"));
  EXPECT_FALSE(fs::exists(removable));
  EXPECT_FALSE(fs::exists(with_spare));
  EXPECT_FALSE(fs::exists(tmp / "Mirulen-setup-spare0.old"));
  EXPECT_TRUE(fs::exists(current));

  // Once nothing holds it, the next run removes it.
  holder.stop();
  // Two minutes is already past the age limit, so this run removes young as well as held.
  fs::last_write_time(young, fs::file_time_type::clock::now() - std::chrono::minutes(2));
  EXPECT_EQ(sweep_temp_for(current), 2);
  EXPECT_EQ(get(env.list()), HEADER + current.string() + "\n");
}

TEST(Sweep, AFolderMarkedByARunningCopyStaysUntilThatCopyIsKilled) {
  SweepEnv env;
  const fs::path tmp = env.tmp();
  const fs::path current = tmp / "Mirulen-setup-second";
  fs::create_directories(current);
  const fs::path first = tmp / "Mirulen-setup-first0";
  put(first / "installer_ui.html", "x");
  // pause() keeps the child inside body, so the mark lasts until the child is killed.
  Child owner([&] {
    installer::FolderMark mark(first);
    ::pause();
  });
  // The child sets the mark some time after the fork, so the sweep has to wait for it.
  ASSERT_TRUE(eventually([&] { return installer::folder_marked(first); }));
  // Aged only once the mark is up, so that the mark alone, not a young age, can be what keeps the
  // folder.
  old_folder(first);
  put(env.list(), HEADER + first.string() + "\n");

  EXPECT_EQ(sweep_temp_for(current), 0);
  EXPECT_TRUE(fs::exists(first / "installer_ui.html"));
  EXPECT_EQ(get(env.list()), HEADER + first.string() + "\n" + current.string() + "\n");

  // SIGKILL gives the child no chance to run the destructor of its mark, so the mark must lose its
  // force through the death of its owner.
  owner.stop();
  EXPECT_EQ(sweep_temp_for(current), 1);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(get(env.list()), HEADER + current.string() + "\n");
}

TEST(Sweep, AListThatIsNotUtf8CountsAsEmpty) {
  SweepEnv env;
  const fs::path listed = old_folder(env.tmp() / "Mirulen-setup-xxxxxx");
  // The first line is a good entry for an old folder. The bad bytes after it make the whole list
  // void, so that folder stays and its entry is lost when the list is written anew.
  put(env.list(), listed.string() + "\n\xff\xfe\n");
  EXPECT_EQ(sweep_temp_for(env.tmp() / "Mirulen-setup-nownow"), 0);
  EXPECT_TRUE(fs::exists(listed));
  EXPECT_EQ(get(env.list()), HEADER + (env.tmp() / "Mirulen-setup-nownow").string() + "\n");
}

// Another local user can write into the temporary folder, but not into the list's folder.
TEST(Sweep, TheListLivesInAPrivateFolderOfTheUserNotInTheTemporaryFolder) {
  SweepEnv env;
  const fs::path current = env.tmp() / "Mirulen-setup-now000";
  const fs::path planted = old_folder(env.tmp() / "Mirulen-setup-plant0");
  // A list of the right name and form, but in the temporary folder; an old folder it names must
  // survive.
  put(env.tmp() / PENDING_NAME, HEADER + planted.string() + "\n");
  fs::create_directories(env.root() / "run/mirulen-setup");
  // Opened to everyone beforehand, to show that the sweep narrows an existing folder to its owner
  // and does not only create new ones that way.
  fs::permissions(env.root() / "run/mirulen-setup", fs::perms::all);

  EXPECT_EQ(sweep_temp_for(current), 0);
  EXPECT_TRUE(fs::exists(planted / "installer_ui.html"));
  EXPECT_EQ(get(env.list()), HEADER + current.string() + "\n");
  EXPECT_EQ(fs::status(env.list().parent_path()).permissions(), fs::perms::owner_all);

  // Without a runtime folder: the cache folder, by default ~/.cache.
  env.unset("XDG_RUNTIME_DIR");
  env.set("XDG_CACHE_HOME", env.root() / "cache");
  sweep_temp_for(current);
  EXPECT_EQ(get(env.root() / "cache/mirulen-setup" / PENDING_NAME), HEADER + current.string() + "\n");
  env.unset("XDG_CACHE_HOME");
  sweep_temp_for(current);
  EXPECT_EQ(get(env.home() / ".cache/mirulen-setup" / PENDING_NAME), HEADER + current.string() + "\n");
  EXPECT_EQ(installer::pending_list_path(), env.home() / ".cache/mirulen-setup" / PENDING_NAME);
  EXPECT_EQ(fs::status(env.home() / ".cache/mirulen-setup").permissions(), fs::perms::owner_all);

  // A symlink in the list's place is not followed: no list is read or written.
  env.set("XDG_RUNTIME_DIR", env.root() / "run2");
  fs::create_directories(env.root() / "elsewhere");
  put(env.root() / "elsewhere" / PENDING_NAME, HEADER + planted.string() + "\n");
  fs::create_directories(env.root() / "run2");
  fs::create_directory_symlink(env.root() / "elsewhere", env.root() / "run2/mirulen-setup");
  EXPECT_EQ(sweep_temp_for(current), 0);
  EXPECT_EQ(installer::pending_list_path(), std::nullopt);
  EXPECT_TRUE(fs::exists(planted / "installer_ui.html"));
  EXPECT_EQ(get(env.root() / "elsewhere" / PENDING_NAME), HEADER + planted.string() + "\n");
}

// Whoever wrote the list, the sweep deletes nothing but our own old extraction folders.
TEST(Sweep, EntriesThatAreNotPlainlyOurOwnFoldersAreDroppedNeverDeleted) {
  SweepEnv env;
  const fs::path tmp = env.tmp();
  const fs::path current = tmp / "Mirulen-setup-now000";
  const fs::path victim = old_folder(env.root() / "home/Documents");
  // Has a proper name and age but lies outside the folder that holds the current one.
  const fs::path outside = old_folder(env.root() / "elsewhere/Mirulen-setup-outsde");
  const fs::path link = tmp / "Mirulen-setup-link00";
  fs::create_directories(tmp);
  fs::create_directory_symlink(victim, link);
  const fs::path other_name = old_folder(tmp / "victim-folder");
  const fs::path is_file = tmp / "Mirulen-setup-file00";
  put(is_file, "x");
  const fs::path ours = old_folder(tmp / "Mirulen-setup-ours00");
  // Our folder with a spare beside it that someone else made.
  const fs::path blocked = old_folder(tmp / "Mirulen-setup-ours01");
  const fs::path foreign_spare = old_folder(tmp / "Mirulen-setup-ours01.old");

  // Each entry fails in its own way: wrong place, a symlink, wrong name, a plain file. The last
  // two reach outside and link again through "..", and "./", so a path that merely begins with the
  // temporary folder is not enough.
  std::vector<fs::path> hostile = {victim,
                                   outside,
                                   link,
                                   other_name,
                                   is_file,
                                   tmp / "../elsewhere/Mirulen-setup-outsde",
                                   tmp / "./Mirulen-setup-link00"};
  // A folder of another user (the machine allows it when we may give a folder away).
  const fs::path foreign = old_folder(tmp / "Mirulen-setup-nobody");
  // The spare is given away only if the first call worked; without the right to do so both folders
  // stay ours.
  const bool two_users = ::chown(foreign.c_str(), 65534, 65534) == 0 &&
                         ::chown(foreign_spare.c_str(), 65534, 65534) == 0;
  if (two_users) {
    hostile.push_back(foreign);
  } else {
    std::cout << "note: cannot give folders to another user; their cases are left out\n";
  }

  std::string list = HEADER;
  for (const auto& p : hostile) list += p.string() + "\n";
  list += ours.string() + "\n";
  // Listed only when its spare belongs to someone else. Otherwise both would be our own old
  // folders, the sweep would remove them, and the count of 1 below would be wrong.
  if (two_users) list += blocked.string() + "\n";
  put(env.list(), list);

  EXPECT_EQ(sweep_temp_for(current), 1);
  EXPECT_FALSE(fs::exists(ours));
  for (const fs::path& p :
       {victim / "installer_ui.html", outside / "installer_ui.html", other_name / "installer_ui.html", is_file})
    EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::is_symlink(link));
  if (two_users) {
    EXPECT_TRUE(fs::exists(foreign / "installer_ui.html"));
    EXPECT_TRUE(fs::exists(foreign_spare / "installer_ui.html"));
    EXPECT_TRUE(fs::exists(blocked / "installer_ui.html"));
  }
  // The hostile entries are gone from the list, but blocked stays on it: it is our own folder, and
  // a later run may manage to remove it.
  EXPECT_EQ(get(env.list()), HEADER + (two_users ? blocked.string() + "\n" : "") + current.string() + "\n");
}

}  // namespace
