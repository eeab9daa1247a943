// The installed shortcuts read the way a desktop reads them: GIO's desktop-entry reader for
// the Icon key, then GTK's icon-theme lookup in the user's data folder before the system's.
#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <sstream>

#include "install_fixture.h"

namespace {

const fs::path SHIPPED_THEME = fs::path(MIRULEN_DIST) / "_internal/icons/hicolor";

// XDG_DATA_HOME/icons, then each XDG_DATA_DIRS entry's icons (default /usr/local/share:/usr/share).
std::vector<std::string> icon_search_path() {
  std::vector<std::string> path = {std::string(std::getenv("XDG_DATA_HOME")) + "/icons"};
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::istringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
  for (std::string d; std::getline(list, d, ':');) path.push_back(d + "/icons");
  return path;
}

// The file a desktop shows for the entry's icon at this size, or "" when it finds none.
std::string icon_shown(const fs::path& entry, int size) {
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
  if (!info) return "";
  GIcon* icon = g_app_info_get_icon(G_APP_INFO(info));
  std::string file;
  if (icon) {
    GtkIconTheme* theme = gtk_icon_theme_new();
    std::vector<std::string> dirs = icon_search_path();
    std::vector<const char*> c_dirs;
    for (const auto& d : dirs) c_dirs.push_back(d.c_str());
    gtk_icon_theme_set_search_path(theme, c_dirs.data(), static_cast<int>(c_dirs.size()));
    if (GtkIconInfo* found = gtk_icon_theme_lookup_by_gicon(theme, icon, size, GTK_ICON_LOOKUP_FORCE_SIZE)) {
      if (const char* f = gtk_icon_info_get_filename(found)) file = f;
      g_object_unref(found);
    }
    g_object_unref(theme);
  }
  g_object_unref(info);
  return file;
}

class DesktopIcon : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    ASSERT_TRUE(fs::is_directory(SHIPPED_THEME)) << "the icon is rendered by the build (target ship_icon)";
    const fs::path shipped = payload / installer::ICON_THEME_IN_TREE;
    fs::create_directories(shipped);
    fs::copy(SHIPPED_THEME, shipped, fs::copy_options::recursive);
  }
  const fs::path theme() const { return env.home() / ".local/share/icons/hicolor"; }
};

TEST_F(DesktopIcon, ShortcutsShowTheInstalledIconUntilUninstall) {
  install({{"autostart", "True"}});
  const fs::path entries[] = {env.home() / "Desktop/Mirulen.desktop",
                              env.home() / ".local/share/applications/Mirulen.desktop",
                              env.home() / ".config/autostart/Mirulen.desktop"};
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry.string());
    EXPECT_NE(get(entry).find("\nIcon=mirulen\n"), std::string::npos);
    auto [status, out] = run_command("desktop-file-validate '" + entry.string() + "'");
    EXPECT_EQ(status, 0) << out;
    // Each size from its own rendering, in the user's theme.
    for (int size : {16, 32, 48, 64, 128, 256}) {
      const std::string dir = std::to_string(size) + "x" + std::to_string(size);
      EXPECT_EQ(icon_shown(entry, size), (theme() / dir / "apps/mirulen.png").string());
    }
  }
  EXPECT_EQ(get(theme() / "scalable/apps/mirulen.svg"), get(SHIPPED_THEME / "scalable/apps/mirulen.svg"));
  // The application finds the same renderings in its own folder for its window.
  EXPECT_TRUE(fs::is_regular_file(target / installer::ICON_THEME_IN_TREE / "48x48/apps/mirulen.png"));

  // An icon the user put into the theme stays; ours goes, and with it the folders only it used.
  // (The shortcuts go too, so an entry of a program that stays asks for the icon afterwards.)
  put(theme() / "48x48/apps/other.png", "png");
  const fs::path probe = env.root() / "probe.desktop";
  put(probe, "[Desktop Entry]\nType=Application\nName=probe\nExec=/bin/true\nIcon=mirulen\n");
  EXPECT_EQ(icon_shown(probe, 48), (theme() / "48x48/apps/mirulen.png").string());
  uninstall();
  EXPECT_EQ(icon_shown(probe, 48), "");
  EXPECT_TRUE(fs::exists(theme() / "48x48/apps/other.png"));
  EXPECT_FALSE(fs::exists(theme() / "256x256"));
  EXPECT_FALSE(fs::exists(theme() / "scalable"));
}

TEST_F(DesktopIcon, AnUnwritableThemeIsReportedAndTheInstallGoesOn) {
  put(theme(), "a file where the theme folder belongs");
  install();
  EXPECT_TRUE(std::any_of(said.begin(), said.end(),
                          [](const std::string& s) { return s.rfind("アイコンを登録できませんでした: ", 0) == 0; }));
  EXPECT_EQ(said.back(), "完了しました。");
  EXPECT_TRUE(fs::exists(env.home() / "Desktop/Mirulen.desktop"));
}

}  // namespace
