// The real window under an Xvfb of its own: what fb_capture gives for the window and the screen.
#include "lexo_app/methods/api.h"

#include "core/base64.h"
#include "core/paths.h"
#include "host/gtk_host.h"
#include "../../feedback/support.h"
#include "support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

namespace lexo {
namespace {

namespace fs = std::filesystem;

// The data field is a data URL, and the base64 part begins after its comma. Without a comma, find
// gives npos, npos + 1 is 0, and the whole string is decoded.
std::string png_bytes(const json& r) {
  std::string data = r["data"];
  return *core::base64_decode(data.substr(data.find(',') + 1));
}

// The picture as raw RGB through ImageMagick, an independent decoder.
std::string decode_rgb(const fs::path& png) {
  fs::path rgb = png;
  rgb.replace_extension(".rgb");
  std::string cmd = "convert '" + png.string() + "' -depth 8 'rgb:" + rgb.string() + "'";
  // A failed conversion gives an empty string, which the size check in the test then reports.
  if (std::system(cmd.c_str()) != 0) return "";
  return core::read_file(rgb);
}

TEST(FeedbackBridge, CaptureShowsTheWindowAndTheScreen) {
  testing::ProgramDir dir;
  // The port that this helper reports serves as the display number. It is declared before the
  // environment and the host, so it is destroyed after them and the display outlives the window.
  feedback::testing::Peer xvfb(
      {"/usr/bin/python3", (feedback::testing::peers_dir() / "xvfb.py").string(), "--size", "800x600"});
  // Must be in force before the GTK host is made. Dropping the Wayland variable and forcing x11
  // keeps the window off the session of whoever runs the test.
  feedback::testing::EnvOverride env(
      {{"DISPLAY", ":" + std::to_string(xvfb.port())}, {"WAYLAND_DISPLAY", std::nullopt}, {"GDK_BACKEND", "x11"}});
  fs::path page = dir.path() / "page.html";
  core::write_file(page,
                   "<!doctype html><html><body style='margin:0;background:#ffffff'>"
                   "<div style='width:200px;height:100px;background:#ff0000'></div>"
                   "<div style='width:100px;height:50px;background:#0000ff'></div></body></html>");

  auto host = host::make_gtk_host();
  Api api;
  host::WindowOptions options;
  options.title = "capture";
  options.url = core::file_url(page);
  options.left = 10;
  options.top = 20;
  options.width = 400;
  options.height = 300;
  options.api = &api.registry();
  host::Window& window = host->create_window(options);
  api.set_window(&window);

  json own, screen;
  // The callback takes both pictures and then closes the window, which lets run return. The checks
  // come after that, when both results are filled in.
  host->run(host::StartOptions{}, [&](std::stop_token) {
    // Waits about ten seconds at most. An evaluate that throws counts as a page that is not ready
    // yet.
    for (int i = 0; i < 100; ++i) {
      try {
        if (window.evaluate("document.readyState") == "complete") break;
      } catch (const std::exception&) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let the first frame be painted
    own = api.call("fb_capture", json::array({"window"}));
    screen = api.call("fb_capture", json::array({"screen"}));
    window.close();
  });

  ASSERT_TRUE(own["ok"]) << own.dump().substr(0, 300);
  EXPECT_EQ(own["width"], 400);
  EXPECT_EQ(own["height"], 300);
  fs::path shot = dir.path() / "window.png";
  core::write_file(shot, png_bytes(own));
  // Setting this variable to a file path keeps the picture for viewing after the test.
  if (const char* keep = std::getenv("MIRULEN_KEEP_CAPTURE"))
    fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);
  std::string rgb = decode_rgb(shot);
  // 400 x 300 pixels of three bytes make 360,000 bytes. The size is asserted first because substr
  // throws when its start lies past the end.
  ASSERT_EQ(rgb.size(), 400u * 300 * 3);
  // Rows follow each other without padding: pixel (50, 120) starts at byte (120 * 400 + 50) * 3 =
  // 144,150.
  auto at = [&](int x, int y) { return rgb.substr((size_t(y) * 400 + size_t(x)) * 3, 3); };
  EXPECT_EQ(at(50, 50), std::string("\xFF\x00\x00", 3)) << "the red block of the page";
  // The red block covers rows 0 to 99 and the blue one rows 100 to 149, so row 120 lies in the
  // blue.
  EXPECT_EQ(at(50, 120), std::string("\x00\x00\xFF", 3)) << "the blue block below it";
  EXPECT_EQ(at(300, 200), std::string("\xFF\xFF\xFF", 3)) << "the page's white background";

  ASSERT_TRUE(screen["ok"]) << screen.dump().substr(0, 300);
  EXPECT_EQ(screen["width"], 800);
  EXPECT_EQ(screen["height"], 600);
}

}  // namespace
}  // namespace lexo
