/*
 * Runs the built feedback_tool through the shell in a throw-away folder and checks its printed
 * text, its exit status and the files it leaves. The capture test gets its screen from a helper
 * process, and the display variables reach the tool by inheritance.
 */
#include "core/paths.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace feedback {
namespace {

namespace fs = std::filesystem;

// Runs the built feedback_tool in `dir` and returns its output.
std::string run_tool(const fs::path& dir, const std::string& args, int* status = nullptr) {
  // Both output streams go into out.txt in the same folder, so error text is part of the returned
  // string. The status is the raw value from std::system, fit for comparing with zero.
  std::string cmd = "cd '" + dir.string() + "' && '" + MIRULEN_DIST + "/feedback_tool' " + args + " > out.txt 2>&1";
  int rc = std::system(cmd.c_str());
  if (status) *status = rc;
  return core::read_file(dir / "out.txt");
}

TEST(FeedbackTool, CaptureWritesTheFileInTheWorkingFolder) {
  testing::ProgramDir dir;
  testing::Peer xvfb({"/usr/bin/python3", (testing::peers_dir() / "xvfb.py").string(), "--size", "300x200"});
  {
    // For this peer the number after READY serves as the display number, not as a network port.
    testing::EnvOverride env({{"DISPLAY", ":" + std::to_string(xvfb.port())}});
    EXPECT_EQ(run_tool(dir.path(), "--screen --capture"),
              "画面を取り込みました（300×200）\ntest_capture.png に置きました\n");
  }
  std::string png = core::read_file(dir.path() / "test_capture.png");
  // A PNG file starts with the byte 0x89, so the letters begin at index 1.
  EXPECT_EQ(png.substr(1, 3), "PNG");

  // Removing the first picture lets the last check prove that the failed run wrote none.
  fs::remove(dir.path() / "test_capture.png");
  testing::EnvOverride no_display({{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
  int status = 0;
  EXPECT_EQ(run_tool(dir.path(), "--capture", &status), "画面を取り込めませんでした\n");
  EXPECT_NE(status, 0);
  EXPECT_FALSE(fs::exists(dir.path() / "test_capture.png"));
}

TEST(FeedbackTool, InfoLinesInTheirFormat) {
  testing::ProgramDir dir;
  std::string out = run_tool(dir.path(), "");
  EXPECT_EQ(out.rfind("feedback v1.2\n  app               : ", 0), 0u) << out;
  EXPECT_NE(out.find("\n  mail_ready        : False\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n  mail_reason       : 宛先（mail_to）が未設定です\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n  save_dir          : "), std::string::npos) << out;
}

}  // namespace
}  // namespace feedback
