/*
 * Strips a copy of the running test binary with strip_program and inspects the copy and its debug
 * file with readelf. Later calls on the same pair show that file times decide whether an existing
 * copy is kept. The steps of that long test build on each other, so the program's time has to be
 * set before the first call.
 */
#include "installer/strip.h"

#include <gtest/gtest.h>

#include "temp_env.h"

using installer::is_program;
using installer::strip_program;

namespace {

// The spaces around the name keep a longer section name that merely contains it from matching.
bool has_section(const fs::path& file, const std::string& name) {
  auto [status, out] = run_command("readelf -S --wide '" + file.string() + "'");
  EXPECT_EQ(status, 0) << out;
  return out.find(" " + name + " ") != std::string::npos;
}

}  // namespace

TEST(Strip, TellsProgramsFromOtherFiles) {
  TempEnv env;
  put(env.root() / "script", "#!/bin/sh\n");
  EXPECT_TRUE(is_program("/bin/true"));
  EXPECT_FALSE(is_program(env.root() / "script"));
  EXPECT_FALSE(is_program(env.root() / "missing"));
}

// This test program itself is built with debug information, like the programs it stands for.
TEST(Strip, StrippedCopyRunsAndLinksToItsDebugInformation) {
  TempEnv env;
  const fs::path program = env.root() / "prog";
  fs::copy_file("/proc/self/exe", program);
  // Five hours back, so a copy that simply got the time of its making could not pass the time
  // check below.
  const auto built = fs::last_write_time(program) - std::chrono::hours(5);
  fs::last_write_time(program, built);
  ASSERT_TRUE(has_section(program, ".symtab"));

  const fs::path stripped = env.root() / "out/prog";
  strip_program(MIRULEN_OBJCOPY, program, stripped);
  const fs::path debug = env.root() / "out/prog.debug";
  EXPECT_FALSE(has_section(stripped, ".symtab"));
  EXPECT_FALSE(has_section(stripped, ".debug_info"));
  EXPECT_TRUE(has_section(debug, ".symtab"));
  auto [status, link] = run_command("readelf --string-dump=.gnu_debuglink '" + stripped.string() + "'");
  EXPECT_NE(link.find("prog.debug"), std::string::npos) << link;
  EXPECT_EQ(fs::last_write_time(stripped), built);
  EXPECT_EQ(fs::status(stripped).permissions(), fs::status(program).permissions());
  // The filter excludes every test, so the copy starts, runs nothing and exits with 0 instead of
  // running this test again inside itself.
  EXPECT_EQ(run_command("'" + stripped.string() + "' --gtest_filter=-*").first, 0);

  // Unchanged program: the copy stays; a rebuilt one is stripped again.
  put(stripped, "stale");
  // Writing "stale" gave the copy a new time; with the program's time back on it, it counts as
  // unchanged.
  fs::last_write_time(stripped, built);
  strip_program(MIRULEN_OBJCOPY, program, stripped);
  EXPECT_EQ(get(stripped), "stale");
  fs::last_write_time(program, built + std::chrono::hours(1));
  strip_program(MIRULEN_OBJCOPY, program, stripped);
  EXPECT_TRUE(is_program(stripped));
}

TEST(Strip, ObjcopyFailureIsReported) {
  TempEnv env;
  put(env.root() / "not-a-program", "text");
  EXPECT_THROW(strip_program(MIRULEN_OBJCOPY, env.root() / "not-a-program", env.root() / "out/x"), std::runtime_error);
  EXPECT_FALSE(fs::exists(env.root() / "out/x"));
}
