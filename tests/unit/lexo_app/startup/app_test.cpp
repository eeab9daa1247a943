// Start-up paths that end before a window exists, run in-process without a display.
#include "lexo_app/startup/app.h"

#include "core/paths.h"
#include "host/gtk_host.h"
#include "lexo_app/settings/config.h"
#include "lexo_app/startup/show_text.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// With neither variable set, GTK has no X11 or Wayland display to connect to, so start-up must end
// by itself. The variables are not put back, and later tests in the same process run without them
// as well.
class NoDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
  }
};

// The missing page is reported before the lack of a display, and the message lists the folders in
// the order they are searched.
TEST_F(NoDisplay, MissingPageListsTheResourceFoldersAndCreatesNoDatabase) {
  lexo::testing::ProgramDir dir;
  fs::create_directories(dir.path() / "_internal");
  ::testing::internal::CaptureStdout();
  EXPECT_NE(lexo::app_main({}, host::make_gtk_host), 0);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "画面のHTML（lexo.html）が見つかりません。\n\n探した場所:\n  " + dir.path().string() + "\n  " +
                     (dir.path() / "_internal").string() +
                     "\n\nどちらかに置くか、lexo_app.ini の html_name に名前を書いてください。\n");
  // No database may be left behind by a start that failed: a later start would find a file that
  // nobody had used.
  EXPECT_FALSE(fs::exists(dir.path() / "lexo.db"));
}

TEST_F(NoDisplay, WithoutADisplayTheHostMessageNamesTheCauseAndNoDatabaseIsMade) {
  lexo::testing::ProgramDir dir;
  // With a page in place start-up gets past the search, and the host is the first thing to fail.
  core::write_file(dir.path() / "lexo.html", "<!doctype html><title>t</title>");
  ::testing::internal::CaptureStdout();
  EXPECT_NE(lexo::app_main({}, host::make_gtk_host), 0);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("WebKitGTK"), std::string::npos) << out;
  EXPECT_NE(out.find("ディスプレイに接続できません"), std::string::npos) << out;
  EXPECT_NE(out.find(core::exe_path().string()), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(dir.path() / "lexo.db"));
}

TEST_F(NoDisplay, VersionAndHelpEndBeforeTheDatabase) {
  lexo::testing::ProgramDir dir;
  ::testing::internal::CaptureStdout();
  // Version wins although help is named first, and the output is the version line alone.
  EXPECT_EQ(lexo::app_main({"--HELP", "-V"}, host::make_gtk_host), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Mirulen v1.7.11\n");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(lexo::app_main({"/?"}, host::make_gtk_host), 0);
  // rfind with position 0 can match at the very start only, so this tests a prefix; the folders
  // that follow differ from run to run.
  EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("Mirulen v1.7.11\n\n  使い方 : lexo_app", 0), 0u);
  EXPECT_FALSE(fs::exists(dir.path() / "lexo.db"));
}

TEST_F(NoDisplay, AStartUpFailureIsLoggedAndPrintedWhenNoBoxCanBeShown) {
  lexo::testing::ProgramDir dir;
  ::testing::internal::CaptureStdout();
  // Standard output gets the bare message with LF, while the log puts a heading with the stamp
  // above it and ends lines with CR LF.
  lexo::report_startup_failure("std::runtime_error: unable to open database file");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "std::runtime_error: unable to open database file\n");
  EXPECT_NE(dir.log_text().find("\t起動できませんでした\r\nstd::runtime_error: unable to open database file\r\n"),
            std::string::npos)
      << dir.log_text();
}

// profile_dir creates the folder when asked for it. No value means that no folder of our own is
// used, either because the setting is off or because the folder cannot be made.
TEST(Profile, FolderMadeWhenOnPrivateWhenOffOrUnwritable) {
  lexo::testing::ProgramDir dir;
  EXPECT_EQ(lexo::profile_dir(), dir.path() / "webview");
  EXPECT_TRUE(fs::is_directory(dir.path() / "webview"));

  dir.write_settings("[settings]\nwebview_profile = 0\n");
  EXPECT_FALSE(lexo::profile_dir().has_value());

  // A plain file in the place of the parent folder makes creation fail for any user, which taking
  // away permissions would not do for root.
  core::write_file(dir.path() / "blocker", "a file where a folder should go");
  dir.write_settings("[settings]\nwebview_profile = yes\nwebview_profile_dir = " +
                     (dir.path() / "blocker" / "webview").string() + "\n");
  EXPECT_FALSE(lexo::profile_dir().has_value());
  // The failure is logged; start-up can go on with the engine's default.
  EXPECT_NE(dir.log_text().find("WebKitGTK の作業フォルダを作れないため既定のまま: "), std::string::npos);
}

}  // namespace
