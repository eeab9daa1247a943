/*
 * Checks where the desktop, menu, autostart and icon folders are found, and that the entries
 * written there are valid.
 */
#include "installer/shortcuts.h"

#include <gtest/gtest.h>

#include "temp_env.h"

using installer::desktop_exec;
using installer::make_shortcut;
using installer::special_folder;

TEST(Shortcuts, SpecialFoldersFollowTheXdgVariables) {
  TempEnv env;
  const std::string home = env.home().string();
  // No user-dirs.dirs exists yet, so these are the fallbacks below the home folder; an unknown
  // name gives an empty text.
  EXPECT_EQ(special_folder("Desktop"), home + "/Desktop");
  EXPECT_EQ(special_folder("Programs"), home + "/.local/share/applications");
  EXPECT_EQ(special_folder("Startup"), home + "/.config/autostart");
  EXPECT_EQ(special_folder("Icons"), home + "/.local/share/icons/hicolor");
  EXPECT_EQ(special_folder("Fonts"), "");

  // The desktop folder comes from this file once it exists, with $HOME expanded.
  put(env.home() / ".config/user-dirs.dirs",
      "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/デスクトップ\"\n");
  EXPECT_EQ(special_folder("Desktop"), home + "/デスクトップ");
  env.set("XDG_DATA_HOME", env.root() / "data");
  EXPECT_EQ(special_folder("Programs"), (env.root() / "data/applications").string());
  EXPECT_EQ(special_folder("Icons"), (env.root() / "data/icons/hicolor").string());
  // A relative XDG variable is invalid and ignored.
  env.set("XDG_CONFIG_HOME", "relative");
  EXPECT_EQ(special_folder("Startup"), home + "/.config/autostart");
}

TEST(Shortcuts, ExecQuotesTheTargetAsDesktopEntriesRequire) {
  EXPECT_EQ(desktop_exec("/opt/app/lexo_app"), "\"/opt/app/lexo_app\"");
  // Two layers of escaping meet here. Quoting puts a backslash before a quote, a dollar sign and a
  // backslash; the entry's string rules then double every backslash. A dollar sign therefore gets
  // two in front, and one backslash becomes four. The percent sign is doubled, while spaces and
  // apostrophes stay as they are.
  EXPECT_EQ(desktop_exec("/a b/it's \"x\" $y 100%\\z"), "\"/a b/it's \\\\\"x\\\\\" \\\\$y 100%%\\\\\\\\z\"");
}

TEST(Shortcuts, WrittenEntryIsValidAndExecutable) {
  TempEnv env;
  // This folder is never created: an entry can be written before its target exists.
  const fs::path dir = env.root() / "My Apps/it's \"odd\" $dir 100%";
  const fs::path lnk = env.home() / "Desktop/Mirulen.desktop";
  ASSERT_TRUE(make_shortcut(lnk, dir / "lexo_app", dir));
  auto [status, out] = run_command("desktop-file-validate '" + lnk.string() + "'");
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out.find("error"), std::string::npos) << out;
  const std::string text = get(lnk);
  // Path and Icon carry the plain path; the quotes and the doubled percent sign belong to Exec.
  EXPECT_NE(text.find("Path=" + dir.string() + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Icon=" + (dir / "lexo_app").string() + "\n"), std::string::npos);
  EXPECT_NE(text.find("Name=Mirulen\n"), std::string::npos);
  EXPECT_NE(text.find("StartupWMClass=lexo_app\n"), std::string::npos);
  EXPECT_TRUE((fs::status(lnk).permissions() & fs::perms::owner_exec) != fs::perms::none);

  // A folder that cannot be created (a file stands in its place).
  put(env.root() / "blocker", "");
  EXPECT_FALSE(make_shortcut(env.root() / "blocker/Mirulen.desktop", dir / "lexo_app", dir));
}
