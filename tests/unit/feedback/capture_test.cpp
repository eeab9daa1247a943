/*
 * Checks how a screenshot is chosen and packed. capture takes a mode and a CaptureSource: in
 * window mode it picks the largest window and uses that window's own pixels, or grabs the same
 * area of the screen if these are missing or blank. The result is JSON with either a PNG data URL
 * or a message. Most tests feed it a fake source that records each grab; the last two use
 * screen_source with and without a working X display.
 */
#include "feedback/capture.h"

#include "core/base64.h"
#include "core/paths.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace feedback {
namespace {

namespace fs = std::filesystem;

core::Pixels filled(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  core::Pixels p{w, h, {}};
  for (int i = 0; i < w * h; ++i) p.bgra.insert(p.bgra.end(), {b, g, r, 0});
  return p;
}

// The index counts pixels row by row, not bytes, and must lie inside the picture because nothing
// checks it here.
void paint(core::Pixels& p, int index, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t x = 0) {
  std::uint8_t* px = p.bgra.data() + size_t(index) * 4;
  px[0] = b, px[1] = g, px[2] = r, px[3] = x;
}

TEST(FeedbackCapture, BlankSampling) {
  core::Pixels five = filled(5, 1, 0, 0, 0);
  for (int i = 1; i < 5; ++i) paint(five, i, 255, 255, 255);
  EXPECT_TRUE(_blank(five.bgra, 5, 1)) << "fewer than six pixels are always blank";

  core::Pixels white = filled(40, 30, 255, 255, 255);
  EXPECT_TRUE(_blank(white.bgra, 40, 30));
  paint(white, 3, 255, 255, 255, 77);
  EXPECT_TRUE(_blank(white.bgra, 40, 30)) << "the fourth byte is never compared";
  paint(white, 5, 0, 0, 0);
  EXPECT_TRUE(_blank(white.bgra, 40, 30)) << "pixel 5 lies between samples (every 4th pixel)";
  // The paints add up on one picture, so the earlier ones must have gone unnoticed for this step
  // to mean anything. Pixel 8 is a multiple of 4 and gets sampled, and a difference of 1 in one
  // channel is enough, so there is no tolerance.
  paint(white, 8, 254, 255, 255);
  EXPECT_FALSE(_blank(white.bgra, 40, 30));

  core::Pixels six = filled(6, 1, 9, 9, 9);
  paint(six, 5, 1, 2, 3);
  EXPECT_TRUE(_blank(six.bgra, 6, 1)) << "the last pixel is never sampled";
  paint(six, 4, 1, 2, 3);
  EXPECT_FALSE(_blank(six.bgra, 6, 1));

  // Large pictures sample about 400 pixels: step = width * height / 400 pixels.
  core::Pixels big = filled(200, 100, 0, 0, 0);
  // 200 * 100 / 400 gives a step of 50, so pixel 50 is sampled and pixel 49 below is not.
  paint(big, 50, 1, 1, 1);
  EXPECT_FALSE(_blank(big.bgra, 200, 100));
  paint(big, 50, 0, 0, 0);
  paint(big, 49, 1, 1, 1);
  EXPECT_TRUE(_blank(big.bgra, 200, 100));
}

// The lambdas keep a pointer to this object, so it must outlive the sources it hands out. They
// read the screen member when called, which lets a test change it after source() has returned.
struct FakeScreen {
  core::Rect screen{0, 0, 64, 48};
  std::vector<core::Rect> grabbed;
  CaptureSource source(std::vector<CaptureWindow> windows = {}) {
    CaptureSource s;
    s.windows = std::move(windows);
    s.virtual_screen = [this] { return std::optional<core::Rect>(screen); };
    s.grab = [this](const core::Rect& a) {
      grabbed.push_back(a);
      return std::optional<core::Pixels>(filled(a.width, a.height, 1, 2, 3));
    };
    return s;
  }
};

// Frame and pixels are copied into the lambdas, so temporaries may be passed. Passing no pixels
// stands for a window whose content cannot be read.
CaptureWindow window(core::Rect frame, std::optional<core::Pixels> pixels) {
  return {[frame] { return std::optional<core::Rect>(frame); }, [pixels] { return pixels; }};
}

std::string png_of(const json& result) {
  std::string data = result["data"];
  EXPECT_EQ(data.rfind("data:image/png;base64,", 0), 0u);
  return *core::base64_decode(data.substr(data.find(',') + 1));
}

TEST(FeedbackCapture, WindowPixelsOrTheScreenUnderTheWindow) {
  core::Pixels drawn = filled(30, 20, 0, 0, 0);
  // Pixel 4 is one that _blank samples. The same paint on pixel 5 would leave the picture blank
  // and send capture to the screen.
  paint(drawn, 4, 255, 0, 0);
  FakeScreen fake;
  json own = capture("window", fake.source({window({5, 6, 30, 20}, drawn)}));
  EXPECT_TRUE(own["ok"]);
  EXPECT_EQ(own["width"], 30);
  EXPECT_EQ(own["message"], "画面を取り込みました（30×20）");
  EXPECT_EQ(own["mime"], "image/png");
  EXPECT_EQ(own["name"].get<std::string>().rfind("画面_", 0), 0u);
  EXPECT_EQ(png_of(own), _png(30, 20, drawn.bgra));
  EXPECT_TRUE(fake.grabbed.empty());

  // A picture of one colour and no picture at all take the same path: the screen is grabbed at the
  // window's frame. An empty mode behaves like "window".
  for (auto pixels : {std::optional<core::Pixels>(filled(30, 20, 7, 7, 7)), std::optional<core::Pixels>()}) {
    fake.grabbed.clear();
    json r = capture("", fake.source({window({5, 6, 30, 20}, pixels)}));
    EXPECT_TRUE(r["ok"]);
    ASSERT_EQ(fake.grabbed.size(), 1u);
    EXPECT_EQ(fake.grabbed[0].left, 5);
    EXPECT_EQ(fake.grabbed[0].height, 20);
  }
}

TEST(FeedbackCapture, ChoosesTheLargestWindowFirstOnTies) {
  FakeScreen fake;
  // The areas are 100, 200, 200 and 0, so the second and third tie and the earlier one wins. No
  // window has pixels, which forces a grab, and the left edge tells which window was chosen.
  json r = capture("window", fake.source({window({0, 0, 10, 10}, std::nullopt), window({1, 0, 20, 10}, std::nullopt),
                                          window({2, 0, 10, 20}, std::nullopt), window({3, 0, 0, 900}, std::nullopt)}));
  ASSERT_EQ(fake.grabbed.size(), 1u);
  EXPECT_EQ(fake.grabbed[0].left, 1);
}

TEST(FeedbackCapture, ScreenModeAndFailures) {
  FakeScreen fake;
  json r = capture("screen", fake.source({window({5, 6, 30, 20}, filled(30, 20, 0, 0, 0))}));
  EXPECT_EQ(r["width"], 64);
  EXPECT_EQ(r["height"], 48);

  fake.screen = {0, 0, 0, 48};
  EXPECT_EQ(capture("screen", fake.source()), json({{"ok", false}, {"message", "撮る範囲が分かりませんでした"}}));
  // The fake screen still has no width here, so neither the window nor the screen offers a usable
  // area.
  EXPECT_EQ(capture("window", fake.source({window({0, 0, -5, 10}, std::nullopt)})),
            json({{"ok", false}, {"message", "撮る範囲が分かりませんでした"}}));

  CaptureSource none;  // no display at all
  EXPECT_EQ(capture("window", none), json({{"ok", false}, {"message", "画面を取り込めませんでした"}}));
  CaptureSource unreadable = fake.source();
  // The change reaches the source made one line earlier, which now has a usable area, so only the
  // failing grab can cause the message.
  fake.screen = {0, 0, 10, 10};
  unreadable.grab = [](const core::Rect&) { return std::optional<core::Pixels>(); };
  EXPECT_EQ(capture("screen", unreadable), json({{"ok", false}, {"message", "画面を取り込めませんでした"}}));
}

// The real X screen: an Xvfb of our own.
TEST(FeedbackCapture, GrabsTheXScreen) {
  testing::Peer xvfb({"/usr/bin/python3", (testing::peers_dir() / "xvfb.py").string(), "--size", "320x200"});
  // This must be in place before screen_source is called. WAYLAND_DISPLAY is removed so that a
  // desktop running the tests cannot take the place of our X server.
  testing::EnvOverride env({{"DISPLAY", ":" + std::to_string(xvfb.port())}, {"WAYLAND_DISPLAY", std::nullopt}});
  json r = capture("screen", screen_source());
  ASSERT_TRUE(r["ok"]) << r.dump();
  EXPECT_EQ(r["width"], 320);
  EXPECT_EQ(r["height"], 200);
  testing::ProgramDir dir;
  core::write_file(dir.path() / "s.png", png_of(r));
  // ImageMagick's identify reads the file, so the PNG is judged by a decoder other than our own
  // code.
  std::string cmd = "identify -format %wx%h " + (dir.path() / "s.png").string() + " > " + (dir.path() / "id").string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(core::read_file(dir.path() / "id"), "320x200");

  // Part of the area off the screen stays black; the picture keeps the area's size.
  auto off = screen_source().grab(core::Rect{300, 190, 40, 20});
  // The area reaches to x 340 and y 210 on a 320x200 screen, so 20 columns and 10 rows lie
  // outside, yet all 40 * 20 pixels must come back.
  ASSERT_TRUE(off);
  EXPECT_EQ(off->width, 40);
  EXPECT_EQ(off->bgra.size(), 40u * 20 * 4);
}

TEST(FeedbackCapture, NoDisplayMeansNoCapture) {
  testing::EnvOverride env({{"DISPLAY", ":87654"}, {"WAYLAND_DISPLAY", std::nullopt}});
  EXPECT_EQ(capture("window", screen_source()), json({{"ok", false}, {"message", "画面を取り込めませんでした"}}));
}

}  // namespace
}  // namespace feedback
