/*
 * Packs a folder tree behind a copy of a program, unpacks it again and checks that the program
 * still runs and that contents, modes and times come back. pack_setup takes the program, named
 * sources and an output path; unpack_appended puts the archive into a new folder under the given
 * one and returns that folder. A file with no archive gives an empty result, while a damaged
 * archive throws and leaves nothing behind.
 */
#include "installer/payload.h"

#include <gtest/gtest.h>

#include "temp_env.h"

using installer::pack_setup;
using installer::unpack_appended;

TEST(Payload, PackedTreeUnpacksIntoAFreshFolderUnchanged) {
  TempEnv env;
  const fs::path dist = env.root() / "dist";
  // The copy lies beside dist, not in it, so it does not end up in the archive.
  fs::copy_file("/bin/true", dist.parent_path() / "exe-source");
  put(dist / "lexo_app", "#!/bin/sh\n");
  fs::permissions(dist / "lexo_app", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  put(dist / "_internal/初期単語.csv", "apple,りんご\n");
  put(dist / "_internal/mirulen_built_under_umask_0.so", "module");
  fs::permissions(dist / "_internal/mirulen_built_under_umask_0.so", fs::perms(0777));
  // Write permission for group and others is dropped on unpacking, so 0777 comes back as 0755. The
  // 0750 of lexo_app has no such bits and returns unchanged.
  fs::permissions(dist / "_internal", fs::perms(0777));
  // The explicit length of 6 is needed because the text contains a zero byte, where a plain
  // literal would end.
  put(dist / "img/sub dir/a b.png", std::string("\x89PNG\0\1", 6));
  fs::create_directories(dist / "empty");
  // Thirty hours back, so a restored time cannot be confused with the moment of unpacking.
  const auto stamp = fs::last_write_time(dist / "_internal/初期単語.csv") - std::chrono::hours(30);
  fs::last_write_time(dist / "_internal/初期単語.csv", stamp);
  put(env.root() / "page.html", "<p>setup</p>");

  const fs::path setup = env.root() / "out/Mirulen-setup";
  fs::create_directories(setup.parent_path());
  pack_setup(env.root() / "exe-source", {{"installer_ui.html", env.root() / "page.html"}, {"payload", dist}}, setup);
  // Still the program it was: the archive rides behind it.
  EXPECT_EQ(get(setup).substr(0, fs::file_size(env.root() / "exe-source")), get(env.root() / "exe-source"));
  EXPECT_EQ(run_command("'" + setup.string() + "'").first, 0);

  auto dir = unpack_appended(setup, env.root() / "tmp");
  ASSERT_TRUE(dir);
  EXPECT_EQ(dir->parent_path(), env.root() / "tmp");
  EXPECT_EQ(get(*dir / "installer_ui.html"), "<p>setup</p>");
  EXPECT_EQ(get(*dir / "payload/_internal/初期単語.csv"), "apple,りんご\n");
  EXPECT_EQ(get(*dir / "payload/img/sub dir/a b.png"), std::string("\x89PNG\0\1", 6));
  EXPECT_TRUE(fs::is_directory(*dir / "payload/empty"));
  EXPECT_EQ(fs::status(*dir / "payload/lexo_app").permissions(), fs::status(dist / "lexo_app").permissions());
  EXPECT_EQ(fs::status(*dir / "payload/_internal").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(*dir / "payload/_internal/mirulen_built_under_umask_0.so").permissions(), fs::perms(0755));
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(
                fs::last_write_time(*dir / "payload/_internal/初期単語.csv").time_since_epoch()),
            std::chrono::duration_cast<std::chrono::seconds>(stamp.time_since_epoch()));

  // A second start gets a folder of its own.
  auto second = unpack_appended(setup, env.root() / "tmp");
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *dir);
}

TEST(Payload, PlainAndDamagedFiles) {
  TempEnv env;
  EXPECT_FALSE(unpack_appended("/bin/true", env.root() / "tmp"));
  EXPECT_FALSE(unpack_appended(env.root() / "missing", env.root() / "tmp"));

  put(env.root() / "page.html", "x");
  pack_setup("/bin/true", {{"installer_ui.html", env.root() / "page.html"}}, env.root() / "setup");
  std::string bytes = get(env.root() / "setup");
  const size_t archive = fs::file_size("/bin/true");
  // Overwrites 40 bytes from 20 bytes into the archive. The program in front and the end of the
  // file stay intact, so the file still counts as having an archive and the result is an
  // exception, not an empty answer.
  for (size_t i = archive + 20; i < archive + 60; ++i) bytes[i] = '\x55';
  put(env.root() / "damaged", bytes);
  EXPECT_THROW(unpack_appended(env.root() / "damaged", env.root() / "tmp"), std::runtime_error);
  EXPECT_TRUE(fs::is_empty(env.root() / "tmp"));  // the half-made folder is gone
}
