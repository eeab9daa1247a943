#include "installer/sweep.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/text.h"
#include "installer/folder_mark.h"
#include "installer/resources.h"
#include "temp_env.h"

using installer::PENDING_NAME;
using installer::sweep_temp_for;

namespace {

const std::string HEADER =
    "# このインストーラが、次に起動したときに片づける一時フォルダの控えです。\n"
    "# 消しても構いません（そのときは、残ったフォルダを手で消してください）。\n";

fs::path old_folder(const fs::path& p) {
  put(p / "installer_ui.html", "x");
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  return p;
}

TEST(Sweep, FirstRunListsTheCurrentFolderOnly) {
  TempEnv env;
  const fs::path current = env.root() / "tmp/setup-aaaa";
  fs::create_directories(current);
  EXPECT_EQ(sweep_temp_for(current), 0);
  EXPECT_EQ(get(env.root() / "tmp" / PENDING_NAME), HEADER + current.string() + "\n");
}

TEST(Sweep, WithoutAnExtractionFolderNothingIsReadOrWritten) {
  TempEnv env;
  env.set("TMPDIR", env.root());
  installer::set_extraction_dir(std::nullopt);
  EXPECT_EQ(installer::sweep_temp(), 0);
  EXPECT_TRUE(fs::is_empty(env.root() / "home"));
  EXPECT_EQ(std::distance(fs::directory_iterator(env.root()), fs::directory_iterator()), 1);
}

TEST(Sweep, ProcessesTheLastTwentyEntries) {
  TempEnv env;
  const fs::path tmp = env.root() / "tmp";
  const fs::path current = tmp / "setup-Current";
  fs::create_directories(current);

  std::vector<fs::path> unexamined;
  for (int i = 0; i < 5; ++i) unexamined.push_back(old_folder(tmp / ("early-" + std::to_string(i))));
  const fs::path young = tmp / "setup-young";
  put(young / "f", "x");
  const fs::path removable = old_folder(tmp / "setup-old");
  const fs::path with_spare = old_folder(tmp / "setup-spare");
  old_folder(tmp / "setup-spare.old");
  const fs::path held = old_folder(tmp / "setup-held");

  std::string list = HEADER + "\n";
  for (const auto& p : unexamined) list += p.string() + "\n";
  for (int i = 0; i < 14; ++i) list += (tmp / ("gone-" + std::to_string(i))).string() + "\n";
  list += "   \n# a comment\n";
  list += "  # " + (tmp / "not-a-comment").string() + "\n";
  list += core::to_lower(current.string()) + "\n";
  list += young.string() + "\r\n";
  list += "  " + removable.string() + "  \n";
  list += with_spare.string() + "\n";
  list += held.string();
  put(tmp / PENDING_NAME, list);

  Child holder({"/bin/sleep", "60"}, held);
  ASSERT_TRUE(eventually([&] { return fs::read_symlink("/proc/" + std::to_string(holder.pid()) + "/cwd") == held; }));

  EXPECT_EQ(sweep_temp_for(current), 2);
  EXPECT_EQ(get(tmp / PENDING_NAME), HEADER + young.string() + "\n" + held.string() + "\n" + current.string() + "\n");
  for (const auto& p : unexamined) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::exists(young));
  EXPECT_TRUE(fs::exists(held / "installer_ui.html"));
  EXPECT_FALSE(fs::exists(removable));
  EXPECT_FALSE(fs::exists(with_spare));
  EXPECT_FALSE(fs::exists(tmp / "setup-spare.old"));
  EXPECT_TRUE(fs::exists(current));

  // Once nothing holds it, the next run removes it.
  holder.stop();
  fs::last_write_time(young, fs::file_time_type::clock::now() - std::chrono::minutes(2));
  EXPECT_EQ(sweep_temp_for(current), 2);
  EXPECT_EQ(get(tmp / PENDING_NAME), HEADER + current.string() + "\n");
}

TEST(Sweep, AFolderMarkedByARunningCopyStaysUntilThatCopyIsKilled) {
  TempEnv env;
  const fs::path tmp = env.root() / "tmp";
  const fs::path current = tmp / "setup-second";
  fs::create_directories(current);
  const fs::path first = tmp / "setup-first";
  put(first / "installer_ui.html", "x");
  Child owner([&] {
    installer::FolderMark mark(first);
    ::pause();
  });
  ASSERT_TRUE(eventually([&] { return installer::folder_marked(first); }));
  old_folder(first);
  put(tmp / PENDING_NAME, HEADER + first.string() + "\n");

  EXPECT_EQ(sweep_temp_for(current), 0);
  EXPECT_TRUE(fs::exists(first / "installer_ui.html"));
  EXPECT_EQ(get(tmp / PENDING_NAME), HEADER + first.string() + "\n" + current.string() + "\n");

  owner.stop();
  EXPECT_EQ(sweep_temp_for(current), 1);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(get(tmp / PENDING_NAME), HEADER + current.string() + "\n");
}

TEST(Sweep, AListThatIsNotUtf8CountsAsEmpty) {
  TempEnv env;
  const fs::path tmp = env.root() / "tmp";
  const fs::path listed = old_folder(tmp / "setup-x");
  put(tmp / PENDING_NAME, listed.string() + "\n\xff\xfe\n");
  EXPECT_EQ(sweep_temp_for(tmp / "setup-now"), 0);
  EXPECT_TRUE(fs::exists(listed));
  EXPECT_EQ(get(tmp / PENDING_NAME), HEADER + (tmp / "setup-now").string() + "\n");
}

}  // namespace
