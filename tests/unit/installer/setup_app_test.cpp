/*
 * Calls the handlers behind the setup window directly, without a window. build_config produces
 * what the page shows; on_install and on_uninstall do the work, report through a Ui and return a
 * JSON answer. The fixture adds a recorder for the scripts to the install tests' folders, so the
 * answer, the progress steps and the files on disk can be checked together.
 */
#include "installer/setup_app.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "install_fixture.h"
#include "installer/ini_merge.h"

using namespace installer;

namespace {

// Keeps the progress calls in the order they were sent; rfind with position 0 matches at the start
// only, so a log line that mentions uiProgress is not counted.
std::vector<std::string> progress_of(const std::vector<std::string>& scripts) {
  std::vector<std::string> out;
  for (const auto& s : scripts)
    if (s.rfind("uiProgress(", 0) == 0) out.push_back(s);
  return out;
}

class SetupAppTest : public InstallTest {
 protected:
  // none.ini does not exist, so this yields the built-in defaults.
  Settings settings() { return load_ini(env.root() / "none.ini").settings; }
  json install_via_ui(const json& choices) {
    // Emptied first, so that scripts holds the calls of the latest install alone.
    scripts.clear();
    Ui ui;
    ui.set_evaluate([this](const std::string& s) { scripts.push_back(s); });
    return on_install(settings(), target.string(), choices, ui);
  }
  std::vector<std::string> scripts;
};

TEST_F(SetupAppTest, ConfigurationForANewAndAnInstalledFolder) {
  json config = build_config(settings());
  EXPECT_EQ(config["app"], "Mirulen");
  EXPECT_EQ(config["installer_version"], "1.1.0");
  EXPECT_EQ(config["install_dir"], (env.home() / ".local/share/Mirulen").string());
  EXPECT_EQ(config["state"], "まだ入っていません。記録と設定は、入れ直しても残ります。");
  ASSERT_EQ(config["options"].size(), 3u);
  EXPECT_EQ(config["options"][2], json({{"key", "autostart"},
                                        {"label", "ログイン時に自動で起動する"},
                                        {"sub", "パソコンを開いたらすぐ覚えはじめたい場合"},
                                        {"default", false}}));
  EXPECT_EQ(config["uninstall"], true);

  // "はい" must count as on, and install_dir points at the folder installed next, so the state text
  // has an installation to find.
  put(env.root() / "setup.ini", "[settings]\nautostart = はい\ninstall_dir = " + target.string() + "\n");
  install();
  config = build_config(load_ini(env.root() / "setup.ini").settings);
  EXPECT_EQ(config["options"][2]["default"], true);
  EXPECT_EQ(config["state"].get<std::string>().rfind("すでに入っています。", 0), 0u);
}

TEST_F(SetupAppTest, InstallReportsProgressAndTheMergeSummaryInGreen) {
  json result = install_via_ui({{"desktop", false}, {"startmenu", false}, {"autostart", true}});
  EXPECT_EQ(result,
            json({{"ok", true},
                  {"exe", (target / "lexo_app").string()},
                  {"message", "完了しました。デスクトップまたはスタートメニューの「Mirulen」からも起動できます"}}));
  EXPECT_EQ(progress_of(scripts), (std::vector<std::string>{"uiProgress(10)", "uiProgress(100)"}));
  EXPECT_TRUE(fs::exists(env.home() / ".config/autostart/Mirulen.desktop"));
  EXPECT_FALSE(fs::exists(env.home() / "Desktop/Mirulen.desktop"));

  // Removing list_chunk from the user's ini gives the merge one key to report.
  put(target / "lexo_app.ini", "[settings]\nspeak_lang = ja\n");
  install_via_ui(json::object());
  // Log lines reach the page trimmed of the merge messages' indent.
  const std::string merged =
      "uiLog(" +
      core::js_str("lexo_app.ini に新しい設定項目を 1 個書き足しました（既存の値はそのまま）: settings.list_chunk") +
      ",null)";
  EXPECT_NE(std::find(scripts.begin(), scripts.end(), merged), scripts.end());
  EXPECT_EQ(scripts.back(), "uiLog(" + core::js_str(report_text()) + ",\"ok\")");
  EXPECT_TRUE(fs::exists(env.home() / "Desktop/Mirulen.desktop"));  // missing choices count as ticked
}

TEST_F(SetupAppTest, AFailedInstallLeavesProgressAtTenAndUninstallGoesThirtyThenHundred) {
  install();
  Child app({(target / "lexo_app").string(), "60"}, env.root());
  ASSERT_TRUE(eventually(
      [&] { return fs::read_symlink("/proc/" + std::to_string(app.pid()) + "/exe") == target / "lexo_app"; }));
  json result = install_via_ui(json::object());
  EXPECT_EQ(result["ok"], false);
  EXPECT_EQ(result["message"].get<std::string>().rfind("Mirulen が起動しています。", 0), 0u);
  // The bar never reaches 100 on a failure, so the page cannot show a refused install as finished.
  EXPECT_EQ(progress_of(scripts), std::vector<std::string>{"uiProgress(10)"});
  app.stop();

  scripts.clear();
  Ui ui;
  ui.set_evaluate([this](const std::string& s) { scripts.push_back(s); });
  EXPECT_EQ(on_uninstall(target.string(), ui), json({{"ok", true}, {"message", "削除しました"}}));
  EXPECT_EQ(progress_of(scripts), (std::vector<std::string>{"uiProgress(30)", "uiProgress(100)"}));
  // The installer's exception for a missing folder comes back as an ordinary answer with its
  // message, so nothing is thrown at the page.
  json missing = on_uninstall((env.root() / "nowhere").string(), ui);
  EXPECT_EQ(missing["message"], "その場所には入っていないようです: " + (env.root() / "nowhere").string());
}

}  // namespace
