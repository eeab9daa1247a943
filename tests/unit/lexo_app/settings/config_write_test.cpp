// One key changed in the settings file: the rest of the file as the learner wrote it.
#include "lexo_app/settings/config_write.h"

#include "core/codec.h"
#include "core/paths.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each case compares the whole file after the write, so a lost comment, a changed line end or a
// moved blank line shows. A new key goes after the last filled line of [settings], before the
// blank line that parts it from the next section.
TEST(ConfigWrite, OneKeyChangesAndEveryOtherLineStays) {
  struct Case {
    const char* what;
    std::string before, after;
  };
  const std::vector<Case> cases = {
      {"the key's line replaced (any case), the comments around kept",
       "[settings]\n; 記憶モデル\nMemory_Params = 1\nlog = 0\n",
       "[settings]\n; 記憶モデル\nmemory_params = 0.5, 2\nlog = 0\n"},
      {"added at the end of its section, before the next one", "[settings]\nlog = 0\n\n[other]\nmemory_params = 9\n",
       "[settings]\nlog = 0\nmemory_params = 0.5, 2\n\n[other]\nmemory_params = 9\n"},
      {"a commented-out line is not the key", "[settings]\n;memory_params = 1\n",
       "[settings]\n;memory_params = 1\nmemory_params = 0.5, 2\n"},
      {"CR LF line ends and the byte order mark kept", "\xEF\xBB\xBF[settings]\r\nlog = 0\r\n",
       "\xEF\xBB\xBF[settings]\r\nlog = 0\r\nmemory_params = 0.5, 2\r\n"},
      {"the section made when missing", "", "[settings]\nmemory_params = 0.5, 2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempDir dir;
    const auto file = dir.path() / "lexo_app.ini";
    // An empty before text leaves the file absent, so the last case also shows that write_setting
    // creates it.
    if (!c.before.empty()) core::write_file(file, c.before);
    lexo::write_setting(file, "memory_params", "0.5, 2");
    EXPECT_EQ(core::read_file(file), c.after);
  }
}

// The file is compared as bytes: saving it as UTF-8 would change those of ミルレン even though the
// text read the same.
TEST(ConfigWrite, AShiftJisFileStaysShiftJis) {
  test_support::TempDir dir;
  const auto file = dir.path() / "lexo_app.ini";
  core::write_file(file, core::encode_cp932("[settings]\nspeak_voice = ミルレン\n"));
  // An empty value keeps the key, written as "memory_params =" with no space after the equals
  // sign.
  lexo::write_setting(file, "memory_params", "");
  EXPECT_EQ(core::read_file(file), core::encode_cp932("[settings]\nspeak_voice = ミルレン\nmemory_params =\n"));
}

}  // namespace
