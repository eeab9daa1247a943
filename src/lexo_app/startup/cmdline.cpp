/*
 * Compares the arguments with fixed names and builds the version and help texts. help_text takes
 * its paths from the settings, so load_config has to run first if it is to show the configured
 * ones.
 */
#include "lexo_app/startup/cmdline.h"

#include "core/text.h"
#include "lexo_app/settings/config.h"

#include <algorithm>

namespace lexo {

namespace {

// Only the argument is lower-cased, so names must be given in lower case. Whole arguments count:
// "--Version" matches, "--version=1" does not.
bool has(const std::vector<std::string>& args, std::initializer_list<const char*> names) {
  return std::any_of(args.begin(), args.end(), [&](const std::string& a) {
    const std::string lower = core::to_lower(a);
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return lower == n; });
  });
}

}  // namespace

Command parse_command(const std::vector<std::string>& args) {
  if (has(args, {"--version", "-v"})) return Command::version;
  if (has(args, {"--help", "-h", "/?"})) return Command::help;
  return Command::run;
}

bool automation_requested(const std::vector<std::string>& args) { return has(args, {"--automation"}); }

std::string version_text() { return std::string(APP_TITLE) + " v" + APP_VERSION; }

std::string help_text() {
  return version_text() + "\n\n  使い方 : " + base_stem() +
         " [オプション]\n  --version   版を表示\n  --help      この説明\n\n  設定ファイル : " + config_path().string() +
         "\n  データベース : " + db_path().string() + "\n  書き出し先   : " + export_dir().string() + "\n";
}

}  // namespace lexo
