/*
 * Checks how arguments choose between running, version and help, and the texts printed for the
 * last two. parse_command only looks at the words, while help_text also reads the configured
 * paths, which is why that test needs a ProgramDir.
 */
#include "lexo_app/startup/cmdline.h"

#include "lexo_app/settings/config.h"
#include "support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using lexo::Command;

struct Case {
  std::vector<std::string> args;
  Command expected;
};

// Options match as whole words in any case, and unknown ones are ignored: "--versions" still runs
// the program. Version beats help in either order.
TEST(CommandLine, VersionWinsAndCaseDoesNotMatter) {
  const std::vector<Case> cases = {
      {{}, Command::run},
      {{"--unknown", "file.txt"}, Command::run},
      {{"-v"}, Command::version},
      {{"-V"}, Command::version},
      {{"--VERSION"}, Command::version},
      {{"--help"}, Command::help},
      {{"--HELP"}, Command::help},
      {{"-h"}, Command::help},
      {{"/?"}, Command::help},
      {{"--help", "--version"}, Command::version},
      {{"-h", "-v"}, Command::version},
      {{"--versions"}, Command::run},
  };
  for (const auto& c : cases) {
    std::string joined;
    // Joins the arguments so that a failed check names its case.
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(lexo::parse_command(c.args), c.expected) << joined;
  }
  EXPECT_TRUE(lexo::automation_requested({"--Automation"}));
  EXPECT_FALSE(lexo::automation_requested({"--help"}));
}

TEST(CommandLine, VersionAndHelpTexts) {
  lexo::testing::ProgramDir dir;
  EXPECT_EQ(lexo::version_text(), "Mirulen v1.7.11");
  const std::string help = lexo::help_text();
  const std::string expected =
      "Mirulen v1.7.11\n\n  使い方 : lexo_app [オプション]\n"
      "  --version   版を表示\n  --help      この説明\n\n"
      "  設定ファイル : " +
      (dir.path() / "lexo_app.ini").string() + "\n  データベース : " + (dir.path() / "lexo.db").string() +
      "\n  書き出し先   : " + (dir.path() / "export").string() + "\n";
  EXPECT_EQ(help, expected);
  // Building the help text asks for the export folder, which creates it; the database path is only
  // printed.
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "export"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "lexo.db"));
}

}  // namespace
