/*
 * Checks what log_write puts in the log file and when it writes nothing. The settings decide
 * whether and where it writes, and the base stem names the file, so each test prepares these
 * before logging.
 */
#include "lexo_app/settings/log.h"

#include "lexo_app/settings/config.h"
#include "support.h"

#include <gtest/gtest.h>

#include <regex>

namespace fs = std::filesystem;
using lexo::testing::ProgramDir;

namespace {

TEST(Log, OneStampPerEntryAndCrLfLineEnds) {
  ProgramDir dir;
  lexo::log_write("first");
  // A lone LF and a CR LF in the message both come out as one CR LF, and the continuation lines
  // get no stamp.
  lexo::log_write("× x 失敗\ndetail line\r\nmore");
  std::string text = dir.log_text();
  std::regex shape(
      "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\tfirst\r\n"
      "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\t× x 失敗\r\ndetail line\r\nmore\r\n");
  EXPECT_TRUE(std::regex_match(text, shape)) << text;
}

TEST(Log, SwitchedOffCreatesNothing) {
  for (const char* value : {"0", "no", ""}) {
    // A fresh folder for each value, so that a log made for one cannot be taken for another's.
    ProgramDir dir;
    dir.write_settings(std::string("[settings]\nlog = ") + value + "\nlog_dir = " + (dir.path() / "logs").string() +
                       "\n");
    lexo::log_write("hidden");
    EXPECT_FALSE(fs::exists(dir.path() / "logs")) << value;
  }
  for (const char* value : {"はい", " TRUE ", "on"}) {
    ProgramDir dir;
    dir.write_settings(std::string("[settings]\nlog = ") + value + "\nlog_dir = " + (dir.path() / "logs").string() +
                       "\n");
    lexo::log_write("shown");
    EXPECT_TRUE(fs::exists(dir.path() / "logs" / "lexo_app.log")) << value;
  }
}

TEST(Log, UnwritableFolderLosesTheEntrySilently) {
  ProgramDir dir;
  // Folders cannot be created under /proc, even by root, so the failure does not depend on who
  // runs the test.
  dir.write_settings("[settings]\nlog_dir = /proc/no-such-place\n");
  EXPECT_NO_THROW(lexo::log_write("lost"));
}

TEST(Log, NamedAfterTheExecutableStem) {
  ProgramDir dir;
  lexo::set_base_stem("other");
  // Loads the settings again under the new stem, which names both the .ini and the .log.
  lexo::load_config();
  lexo::log_write("x");
  EXPECT_TRUE(fs::exists(dir.path() / "other.log"));
  EXPECT_EQ(lexo::config_path(), dir.path() / "other.ini");
}

}  // namespace
