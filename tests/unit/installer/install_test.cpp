/*
 * Runs whole installs and uninstalls in a temporary tree and compares the reported lines, the
 * files, their modes and the desktop entries. The tests share the fixture's state: a payload
 * folder to copy from, a target folder to copy into, and the lines said by the latest run.
 * Typically a test installs, changes the target as a user would, then installs or uninstalls again
 * and looks at what survived. Messages and file counts are compared exactly, so a new message or
 * payload file changes the expectations here.
 */
#include "installer/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "install_fixture.h"
#include "installer/ini_merge.h"

using installer::InstallError;

namespace {

const fs::path DESKTOP = "home/Desktop/Mirulen.desktop";
const fs::path PROGRAMS = "home/.local/share/applications/Mirulen.desktop";
const fs::path STARTUP = "home/.config/autostart/Mirulen.desktop";

TEST_F(InstallTest, FirstInstallCopiesEverythingAndWritesValidShortcuts) {
  const fs::path exe = install();
  EXPECT_EQ(exe, target / "lexo_app");
  // The whole transcript is compared, so an extra line fails too. Autostart is off by default and
  // had no entry to remove, so it has no line.
  const std::vector<std::string> expected = {
      "インストール先: " + target.string(),
      "ファイルを 8 個コピーしました（既存を残したもの 0 個）",
      "デスクトップにショートカット: 作成しました",
      "スタートメニューに登録: しました",
      "完了しました。",
  };
  EXPECT_EQ(said, expected);
  // These are seven of the eight files counted above; the copy must carry over the modification
  // time as well as the bytes.
  for (const auto& rel : {"lexo_app", "lexo_app.ini", "feedback.ini", "faq_ui.html", "_internal/lexo.html",
                          "_internal/feedback.ini", "img/sub/b.png"}) {
    SCOPED_TRACE(rel);
    EXPECT_EQ(get(target / rel), get(payload / rel));
    EXPECT_EQ(fs::last_write_time(target / rel), fs::last_write_time(payload / rel));
  }
  EXPECT_TRUE((fs::status(exe).permissions() & fs::perms::owner_exec) != fs::perms::none);
  for (const auto& lnk : {DESKTOP, PROGRAMS}) {
    auto [status, out] = run_command("desktop-file-validate '" + (env.root() / lnk).string() + "'");
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(get(env.root() / lnk).find("Exec=\"" + exe.string() + "\"\n"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(env.root() / STARTUP));
}

TEST_F(InstallTest, SecondInstallKeepsTheUsersFilesAndMergesNewKeys) {
  install();
  // This text lacks list_chunk, which gives the second install exactly one key to merge.
  put(target / "lexo_app.ini", "[settings]\nspeak_lang = ja-JP\n");
  put(target / "feedback.ini", "[mail]\nto = me@example.com\n");
  put(target / "lexo.db", "records");
  put(target / "_internal/stale.js", "old");
  // MERGED belongs to the whole process and other tests may have added to it, so only its growth
  // is checked.
  const size_t merged_before = installer::MERGED.size();

  install({{"desktop_shortcut", "False"}, {"startmenu_shortcut", "False"}});

  // The eight payload files split into 6 copied and 2 kept. The kept ones are the two top-level
  // ini files; _internal/feedback.ini is among the 6. With both shortcuts switched off, their
  // lines are missing.
  const std::vector<std::string> expected = {
      "インストール先: " + target.string(),
      "前の版のプログラム（_internal）を片づけました",
      "既存を残す: feedback.ini （配布時のものは feedback.ini.配布時）",
      "既存を残す: lexo_app.ini （配布時のものは lexo_app.ini.配布時）",
      "\u3000\u3000lexo_app.ini に新しい設定項目を 1 個書き足しました（既存の値はそのまま）: settings.list_chunk",
      "\u3000\u3000書き足す前の lexo_app.ini は .bak_<日時> として隣に残しました",
      "ファイルを 6 個コピーしました（既存を残したもの 2 個）",
      "残した設定・記録: feedback.ini、lexo_app.ini",
      "※ 送り先や動きを変えたいときは、入れた先の ini を直してください。ソース側を直して入れ直しても、ここは変わりません。",
      "完了しました。",
  };
  EXPECT_EQ(said, expected);
  EXPECT_EQ(get(target / "lexo_app.ini"), "[settings]\nspeak_lang = ja-JP\n\n; 一度に描く行数\nlist_chunk = 200\n");
  EXPECT_EQ(get(target / "feedback.ini"), "[mail]\nto = me@example.com\n");
  EXPECT_EQ(get(target / "lexo_app.ini.配布時"), SHIPPED_INI);
  EXPECT_EQ(get(target / "feedback.ini.配布時"), get(payload / "feedback.ini"));
  EXPECT_EQ(get(target / "_internal/feedback.ini"), get(payload / "_internal/feedback.ini"));
  EXPECT_FALSE(fs::exists(target / "_internal/stale.js"));
  EXPECT_EQ(get(target / "lexo.db"), "records");
  EXPECT_EQ(installer::MERGED.size(), merged_before + 1);
}

// symlink_status reads the entry itself, so a link is not judged by the file it points to. The
// mask keeps setuid, setgid and sticky bits visible in the comparison.
fs::perms mode_of(const fs::path& p) { return fs::symlink_status(p).permissions() & fs::perms::mask; }

// The folder holds the SMTP password and the records: the user's alone on a first install, and
// an install over an older one tightens what that left readable. Program files stay as shipped.
TEST_F(InstallTest, TheFolderAndTheUsersFilesAreTheUsersAlone) {
  install();
  EXPECT_EQ(mode_of(target), fs::perms(0700));
  EXPECT_EQ(mode_of(target / "feedback.ini"), fs::perms(0600));
  EXPECT_EQ(mode_of(target / "faq_ui.html"), mode_of(payload / "faq_ui.html"));

  const fs::path outside = env.root() / "shared.csv";
  put(outside, "someone else's");
  fs::permissions(outside, fs::perms(0644));
  const char* private_files[] = {"feedback.ini",     "lexo.db",
                                 "lexo.db-wal",      "backup/lexo_20260101_000000.db",
                                 "export/words.csv", "export/old/records.csv"};
  for (const char* rel : private_files) put(target / rel, "x");
  // This link leads out of the target. Tightening modes through it would change a file that is not
  // part of the install, which the 0644 check below would show.
  fs::create_symlink(outside, target / "export/link.csv");
  // Everything is loosened before the second install, so the modes below can only come from
  // tightening existing entries, not from creating them.
  for (const fs::path& p : {target, target / "backup", target / "export", target / "export/old"})
    fs::permissions(p, fs::perms(0755));
  for (const char* rel : private_files) fs::permissions(target / rel, fs::perms(0644));

  install();
  for (const char* folder : {"", "backup", "export"}) EXPECT_EQ(mode_of(target / folder), fs::perms(0700)) << folder;
  for (const char* rel : private_files) EXPECT_EQ(mode_of(target / rel), fs::perms(0600)) << rel;
  EXPECT_EQ(mode_of(outside), fs::perms(0644));
  EXPECT_EQ(mode_of(target / "lexo_app.ini"), mode_of(payload / "lexo_app.ini"));
}

// The program loads modules from _internal only when nobody else can write it.
TEST_F(InstallTest, ProgramFoldersAreNotWritableByOthersUnderAnyUmask) {
  // With a umask of 0, a plainly created folder would end up 0777, so 0755 shows that the
  // installer sets the mode itself. The umask belongs to the process and has to be put back for
  // later tests.
  const mode_t before = ::umask(0);
  install();
  ::umask(before);
  for (const char* folder : {"_internal", "img", "img/sub"})
    EXPECT_EQ(mode_of(target / folder), fs::perms(0755)) << folder;
}

TEST_F(InstallTest, KeepingOffOverwritesShippedSettings) {
  install();
  put(target / "lexo_app.ini", "[settings]\nspeak_lang = ja-JP\n");
  install({{"keep_settings", "no"}});
  EXPECT_EQ(get(target / "lexo_app.ini"), SHIPPED_INI);
  EXPECT_FALSE(fs::exists(target / "lexo_app.ini.配布時"));
  EXPECT_TRUE(said_line("ファイルを 8 個コピーしました（既存を残したもの 0 個）"));
}

TEST_F(InstallTest, AutostartFollowsItsBoxBothWays) {
  install({{"autostart", "True"}});
  EXPECT_TRUE(said_line("ログイン時の自動起動: 登録しました"));
  auto [status, out] = run_command("desktop-file-validate '" + (env.root() / STARTUP).string() + "'");
  EXPECT_EQ(status, 0) << out;

  install({{"autostart", "False"}});
  EXPECT_TRUE(said_line("自動起動の登録を解除しました"));
  EXPECT_FALSE(fs::exists(env.root() / STARTUP));
  // The entry is already gone, so there is nothing to remove and nothing to report.
  install({{"autostart", "False"}});
  EXPECT_FALSE(said_line("自動起動の登録を解除しました"));
}

TEST_F(InstallTest, RunningProgramBlocksInstallAndUninstall) {
  install();
  // The payload now differs from the target, so a copy made despite the refusal would be noticed.
  put(payload / "faq_ui.html", "<p>new faq</p>");
  Child app({(target / "lexo_app").string(), "60"}, env.root());
  // Until the child has started the program, /proc/<pid>/exe can still name another file, and an
  // install at that moment might not see it running.
  ASSERT_TRUE(eventually(
      [&] { return fs::read_symlink("/proc/" + std::to_string(app.pid()) + "/exe") == target / "lexo_app"; }));

  try {
    install();
    FAIL() << "install went on while the program ran";
  } catch (const InstallError& e) {
    EXPECT_STREQ(
        e.what(),
        "Mirulen が起動しています。\n先にアプリを終了してから、もう一度インストールしてください。\n"
        "（タスクバーに隠れていることがあります。見当たらないときはシステムモニターで lexo_app を終了してください）");
  }
  // The refusal has to come before the first change: the old page is still there and _internal has
  // not been cleared.
  EXPECT_EQ(get(target / "faq_ui.html"), "<p>faq</p>");
  EXPECT_TRUE(fs::exists(target / "_internal/lexo.html"));
  EXPECT_THROW(uninstall(), InstallError);
  EXPECT_TRUE(fs::exists(target / "lexo_app"));

  app.stop();
  install();
  EXPECT_EQ(get(target / "faq_ui.html"), "<p>new faq</p>");
}

TEST_F(InstallTest, FolderTextIsCleanedAndExpanded) {
  env.set("MIRULEN_TEST_ROOT", env.root());
  // Both $NAME and %NAME% are expanded, and outer quotes, spaces and U+3000 are stripped. The
  // first case loses its outer spaces and quotes and keeps the space inside "x y"; a pair of
  // quotes alone becomes empty.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  \"$MIRULEN_TEST_ROOT/x y\"  ", (env.root() / "x y").string()},
      {"\"%MIRULEN_TEST_ROOT%/z\"", (env.root() / "z").string()},
      {"\u3000/plain\u3000", "/plain"},
      {"\"\"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(installer::clean_folder_text(in), out) << in;

  target = "  \"$MIRULEN_TEST_ROOT/x y\" ";
  install();
  EXPECT_TRUE(fs::is_regular_file(env.root() / "x y/lexo_app"));
  EXPECT_EQ(said.front(), "インストール先: " + (env.root() / "x y").string());
}

TEST_F(InstallTest, FailuresStopWithTheirMessage) {
  // Folders cannot be created in /proc even by root, so this fails whichever user runs the tests.
  target = "/proc/mirulen-cannot-be-here";
  EXPECT_THROW(install(), InstallError);

  target = env.root() / "apps/Mirulen";
  fs::remove_all(payload);
  try {
    install();
    FAIL();
  } catch (const InstallError& e) {
    EXPECT_STREQ(e.what(),
                 "インストール対象（payload）が見つかりません。\nscripts/package でインストーラを作り直してください。");
  }
}

TEST_F(InstallTest, UninstallLeavesTheUsersFilesAndTheFolder) {
  install({{"autostart", "yes"}});
  install();  // second run writes the distribution copies and a settings backup
  put(target / "lexo.db", "records");
  put(target / "export/words.csv", "a,b");
  uninstall();
  // The second install ran with autostart off and already removed that entry, so uninstall reports
  // the desktop and start menu entries alone.
  const std::vector<std::string> expected = {
      "デスクトップの登録を消しました",
      "スタートメニューの登録を消しました",
      "プログラムのファイルを 5 個消しました",
      "設定と記録は残しました（lexo_app.ini、lexo.db、lexo_app.log、feedback.ini）",
      "記録と設定が残っているので、フォルダは残しました: " + target.string(),
  };
  EXPECT_EQ(said, expected);
  // A feedback.ini inside _internal is kept as well, so that folder outlives the uninstall, while
  // img holds nothing to keep and goes completely.
  for (const auto& kept : {"lexo.db", "lexo_app.ini", "feedback.ini", "_internal/feedback.ini", "lexo_app.ini.配布時",
                           "feedback.ini.配布時", "export/words.csv"})
    EXPECT_TRUE(fs::exists(target / kept)) << kept;
  for (const auto& gone : {"lexo_app", "faq_ui.html", "_internal/lexo.html", "img"})
    EXPECT_FALSE(fs::exists(target / gone)) << gone;
  EXPECT_FALSE(fs::exists(env.root() / DESKTOP));
  EXPECT_FALSE(fs::exists(env.root() / PROGRAMS));
}

TEST_F(InstallTest, UninstallRemovesAFolderLeftEmptyAndRefusesAMissingOne) {
  // Without the three ini files the payload has 8 - 3 = 5 files, all of them program files, so
  // uninstall can empty the folder.
  fs::remove(payload / "lexo_app.ini");
  fs::remove(payload / "feedback.ini");
  fs::remove(payload / "_internal/feedback.ini");
  install({{"autostart", "1"}});
  uninstall();
  // Three removed entries, the file count and the removed folder make five lines; none speaks of
  // kept settings.
  EXPECT_EQ(said.size(), 5u);
  EXPECT_EQ(said[2], "自動起動の登録を消しました");
  EXPECT_EQ(said[3], "プログラムのファイルを 5 個消しました");
  EXPECT_EQ(said.back(), "空になったので、フォルダも消しました: " + target.string());
  EXPECT_FALSE(fs::exists(target));

  try {
    uninstall();
    FAIL();
  } catch (const InstallError& e) {
    EXPECT_EQ(std::string(e.what()), "その場所には入っていないようです: " + target.string());
  }
}

}  // namespace
