/*
 * Connects the setup window with the install and uninstall work. setup_main loads the settings and
 * hands run a page configuration and two callbacks, which report through the Ui and turn
 * exceptions of the work into a result with ok and message. The option keys sent by build_config
 * are the ones on_install looks up in choices, so both must change together.
 */
#include "installer/setup_app.h"

#include "core/paths.h"
#include "core/text.h"
#include "core/yes_no.h"
#include "core/fill.h"
#include "core/json_value.h"
#include "core/icon_theme.h"
#include "installer/ini_merge.h"
#include "installer/install.h"
#include "installer/sweep.h"

namespace fs = std::filesystem;

namespace installer {

namespace {

constexpr const char* LEAD =
    "英単語と例文を、見て・聞いて・思い出して覚えるアプリです。赤シート・単語テスト・例文テストと読み上げが使えます。"
    "管理者権限は要りません。";
constexpr const char* STATE_INSTALLED =
    "すでに入っています。［インストール］で新しい版に入れ替えます。設定（lexo_app.ini）と記録（lexo.db）は上書きしません。";
constexpr const char* STATE_NEW = "まだ入っていません。記録と設定は、入れ直しても残ります。";
constexpr const char* MSG_INSTALLED = "完了しました。デスクトップまたはスタートメニューの「%s」からも起動できます";
constexpr const char* MSG_UNINSTALLED = "削除しました";

// The returned function refers to ui and must not outlive it. Blank texts are dropped.
Say to_say(Ui& ui) {
  return [&ui](const std::string& text) {
    std::string t = core::trim(text);
    if (!t.empty()) ui.log(t);
  };
}

// A missing choice takes the box's usual state.
std::string choice(const json& choices, const char* key, bool fallback) {
  const bool on = choices.contains(key) ? core::switch_truth(choices[key]) : fallback;
  return on ? "True" : "False";
}

}  // namespace

// Needs install_dir and autostart in settings, since at() throws for a missing key; load_ini fills
// both from DEFAULTS.
json build_config(const Settings& settings) {
  const std::string dir = core::expand_user_and_vars(settings.at("install_dir"));
  std::error_code ec;
  // With ec, a path that cannot be examined counts as not installed instead of throwing.
  const bool installed = fs::is_regular_file(fs::path(dir) / EXE_NAME, ec);
  json options = json::array();
  options.push_back({{"key", "desktop"}, {"label", "デスクトップにショートカットを作る"}, {"default", true}});
  options.push_back({{"key", "startmenu"}, {"label", "スタートメニューに登録する"}, {"default", true}});
  options.push_back({{"key", "autostart"},
                     {"label", "ログイン時に自動で起動する"},
                     {"sub", "パソコンを開いたらすぐ覚えはじめたい場合"},
                     {"default", core::switch_on(settings.at("autostart"))}});
  return {{"app", APP_NAME},
          {"version", app_version_text()},
          {"installer_version", INSTALLER_VERSION},
          {"lead", LEAD},
          {"install_dir", dir},
          {"state", installed ? STATE_INSTALLED : STATE_NEW},
          {"options", options},
          {"uninstall", true}};
}

// The page's choices replace the switches from the settings file: empty choices give "True",
// "True" and "False" whatever the file said.
json on_install(const Settings& settings, const std::string& target, const json& choices, Ui& ui) {
  Settings opts = settings;
  opts["desktop_shortcut"] = choice(choices, "desktop", true);
  opts["startmenu_shortcut"] = choice(choices, "startmenu", true);
  opts["autostart"] = choice(choices, "autostart", false);
  ui.progress(10);
  fs::path exe;
  try {
    exe = do_install(target, opts, to_say(ui));
  } catch (const std::exception& e) {
    // A failed install ends here, with the progress left at 10 and report not called.
    return {{"ok", false}, {"message", e.what()}};
  }
  ui.progress(100);
  report([&ui](const std::string& text, const std::string& kind) { ui.log(text, kind); });
  return {{"ok", true}, {"exe", exe.string()}, {"message", core::fill(MSG_INSTALLED, {APP_NAME})}};
}

json on_uninstall(const std::string& target, Ui& ui) {
  ui.progress(30);
  try {
    do_uninstall(target, to_say(ui));
  } catch (const std::exception& e) {
    return {{"ok", false}, {"message", e.what()}};
  }
  ui.progress(100);
  return {{"ok", true}, {"message", MSG_UNINSTALLED}};
}

int setup_main(RunOptions options) {
  sweep_temp();
  const Settings settings = load_ini().settings;
  // The application's own icon, as the payload carries it for the desktop.
  if (auto payload = payload_dir()) options.icons = core::theme_icon_files(*payload / ICON_THEME_IN_TREE, ICON_NAME);
  run(
      build_config(settings),
      [settings](const std::string& target, const json& choices, Ui& ui) {
        // Uses the lambda's own copy of the settings, and on_install changes a further copy, so
        // one install's choices do not carry over to the next.
        return on_install(settings, target, choices, ui);
      },
      on_uninstall, options);
  return 0;
}

}  // namespace installer
