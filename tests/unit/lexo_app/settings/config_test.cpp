/*
 * Checks how lexo_app.ini is read and how folders, page, manual and icons are found from it. Each
 * test makes its own ProgramDir, writes settings or empty-handed files into it, and then asks the
 * free functions, which share one loaded configuration. Text values come from conf, typed readers
 * turn them into numbers or flags, and the path functions build on them, some creating the folder
 * they return.
 */
#include "lexo_app/settings/config.h"

#include "core/codec.h"
#include "core/paths.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using lexo::testing::ProgramDir;

namespace {

// Makes the parent folders first, because an ofstream does not create them and would fail without
// a word.
void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

TEST(Settings, DefaultsWhenTheFileIsMissing) {
  ProgramDir dir;
  EXPECT_EQ(lexo::CONF.size(), 22u);
  EXPECT_EQ(lexo::DEFAULTS.front().first, "db_path");
  EXPECT_EQ(lexo::DEFAULTS.back().first, "log_dir");
  EXPECT_EQ(lexo::conf("window_height"), "97%");
  EXPECT_EQ(lexo::config_path(), dir.path() / "lexo_app.ini");
}

TEST(Settings, Utf8WithBomAndCp932AreRead) {
  ProgramDir dir;
  // The byte order mark must not hide the section header, and the key is found although the file
  // spells it with capitals.
  dir.write_settings("\xEF\xBB\xBF[settings]\nSpeak_Voice = 日本語の声\nwindow_height = 97%\n");
  EXPECT_EQ(lexo::conf("speak_voice"), "日本語の声");
  // The ideographic spaces (U+3000) around the value are trimmed like plain ones, and はい counts as
  // true.
  dir.write_settings(core::encode_cp932("[settings]\nspeak_voice =\u3000ミルレン\u3000\nlog = はい\n"));
  EXPECT_EQ(lexo::conf("speak_voice"), "ミルレン");
  EXPECT_TRUE(lexo::conf_bool("log"));
}

TEST(Settings, OnlyKnownKeysOfTheSettingsSectionAndUndecodableFilesGiveDefaults) {
  ProgramDir dir;
  // A semicolon after a value starts no comment: the whole of "0.9 ; slow" is kept, which is no
  // number, so conf_float gives the caller's 1.0.
  dir.write_settings("[other]\ntest_count = 5\n[settings]\nunknown = 1\nspeak_rate = 0.9 ; slow\n");
  // The 5 stands under [other], so the default stays.
  EXPECT_EQ(lexo::conf("test_count"), "20");
  EXPECT_EQ(lexo::CONF.count("unknown"), 0u);
  EXPECT_EQ(lexo::conf("speak_rate"), "0.9 ; slow");
  EXPECT_EQ(lexo::conf_float("speak_rate", 1.0), 1.0);
  // These two bytes are valid neither as UTF-8 nor as CP932, so the file as a whole is passed over
  // and the default 0.9 returns.
  dir.write_settings("[settings]\nspeak_rate = \x81\xff\n");
  EXPECT_EQ(lexo::conf("speak_rate"), "0.9");
}

TEST(Settings, TypedReaders) {
  ProgramDir dir;
  dir.write_settings(
      "[settings]\nlog = \u3000TRUE \nspeak_auto = no\nwebview_profile = on\ntest_count = 20.0\n"
      "list_chunk = ５００\nspeak_leadin = -3\nspeak_rate = 1.5e0\nwindow_x = abc\nlog_dir =\n");
  EXPECT_TRUE(lexo::conf_bool("log"));
  EXPECT_FALSE(lexo::conf_bool("speak_auto"));
  EXPECT_TRUE(lexo::conf_bool("webview_profile"));
  EXPECT_FALSE(lexo::conf_bool("log_dir"));
  EXPECT_EQ(lexo::conf_int("test_count", 20), 20);
  // Full-width digits are read as a number: 500, not the fallback 1000.
  EXPECT_EQ(lexo::conf_int("list_chunk", 1000), 500);
  EXPECT_EQ(lexo::conf_int("speak_leadin", 15), -3);
  EXPECT_EQ(lexo::conf_float("speak_rate", 0.9), 1.5);
  // An unreadable number gives the fallback passed in the call, here 7.
  EXPECT_EQ(lexo::conf_int("window_x", 7), 7);
}

TEST(Paths, PathOfExpandsAndDerivedFoldersAreCreated) {
  ProgramDir dir;
  // Set before the settings are used, since the paths below name it in both forms, %NAME% and
  // ${NAME}.
  setenv("MIRULEN_STUDY", (dir.path() / "study").c_str(), 1);
  dir.write_settings(
      "[settings]\ndb_path = %MIRULEN_STUDY%/lexo.db\nexport_dir = ${MIRULEN_STUDY}/out/deep\n"
      "backup_dir = rel/bk\nlog_dir = %TEMP%\n");
  EXPECT_EQ(lexo::db_path(), dir.path() / "study" / "lexo.db");
  EXPECT_FALSE(fs::exists(dir.path() / "study"));  // the database folder is never created
  // Asking for the folder creates it with its missing parents, study and out among them.
  EXPECT_TRUE(fs::is_directory(lexo::export_dir()));
  EXPECT_EQ(lexo::backup_dir(), fs::path("rel/bk"));  // relative: against the current folder
  // The relative folder lies outside the ProgramDir, so the test clears it away itself.
  fs::remove_all("rel");
  EXPECT_EQ(lexo::log_dir(), fs::path("%TEMP%"));  // the log folder is taken literally
  dir.write_settings("");
  EXPECT_EQ(lexo::db_path(), dir.path() / "lexo.db");
  EXPECT_EQ(lexo::export_dir(), dir.path() / "export");
}

// Files are added one by one to show which wins. A page beside the program goes before one in
// _internal, and among several the last in sorted order is taken.
TEST(FindHtml, StemRuleAndFixedName) {
  ProgramDir dir;
  EXPECT_EQ(lexo::find_html(), std::nullopt);
  touch(dir.path() / "_internal" / "lexo.html");
  EXPECT_EQ(lexo::find_html(), dir.path() / "_internal" / "lexo.html");
  touch(dir.path() / "lexo.html");
  touch(dir.path() / "LEXO_old.HTML");
  touch(dir.path() / "lexo_2.htm");
  touch(dir.path() / "other.html");
  // sorted by character code, case kept: "LEXO_old.HTML" < "lexo.html"
  EXPECT_EQ(lexo::find_html(), dir.path() / "lexo.html");
  // A dot (0x2E) sorts before an underscore (0x5F), so lexo_old.html comes after lexo.html and
  // wins. lexo_2.htm would have won the check above if .htm counted.
  touch(dir.path() / "lexo_old.html");
  EXPECT_EQ(lexo::find_html(), dir.path() / "lexo_old.html");
  // A name given in html_name switches the stem rule off: when that file is missing, the lexo
  // pages lying there are not used instead.
  dir.write_settings("[settings]\nhtml_name = missing.html\n");
  EXPECT_EQ(lexo::find_html(), std::nullopt);
  dir.write_settings("[settings]\nhtml_name = other.html\n");
  EXPECT_EQ(lexo::find_html(), dir.path() / "other.html");
  auto dirs = lexo::html_dirs();
  ASSERT_EQ(dirs.size(), 2u);
  EXPECT_EQ(dirs[1], dir.path() / "_internal");
}

TEST(FindManual, BesideTheProgramWinsOverInternal) {
  ProgramDir dir;
  EXPECT_EQ(lexo::find_manual(), std::nullopt);
  touch(dir.path() / "_internal" / lexo::MANUAL_NAME);
  EXPECT_EQ(lexo::find_manual(), dir.path() / "_internal" / lexo::MANUAL_NAME);
  touch(dir.path() / lexo::MANUAL_NAME);
  EXPECT_EQ(lexo::find_manual(), dir.path() / lexo::MANUAL_NAME);
}

TEST(AppIcon, TheShippedRenderingsUnlessASetLiesBesideTheProgram) {
  ProgramDir dir;
  EXPECT_TRUE(lexo::app_icon_files().empty());
  // Made in the order 48, 16 but expected as 16, 48, so the result does not hang on the order of
  // creation.
  touch(dir.path() / "_internal/icons/hicolor/48x48/apps/mirulen.png");
  touch(dir.path() / "_internal/icons/hicolor/16x16/apps/mirulen.png");
  EXPECT_EQ(lexo::app_icon_files(),
            (std::vector<fs::path>{dir.path() / "_internal/icons/hicolor/16x16/apps/mirulen.png",
                                   dir.path() / "_internal/icons/hicolor/48x48/apps/mirulen.png"}));
  // One size beside the program replaces the shipped set as a whole; the two are not merged.
  touch(dir.path() / "icons/hicolor/32x32/apps/mirulen.png");
  EXPECT_EQ(lexo::app_icon_files(), std::vector<fs::path>{dir.path() / "icons/hicolor/32x32/apps/mirulen.png"});
}

}  // namespace
