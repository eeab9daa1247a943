/*
 * Drives fb_pick_images through a headless host whose dialog is answered by a lambda. The Api
 * takes its window from set_window, the responder records the request and returns paths, and the
 * JSON reply is compared whole. One Api meets a choice, a cancel and a throwing dialog in turn,
 * each set by replacing the responder, and a second Api has no window.
 */
#include "lexo_app/methods/api.h"

#include "core/base64.h"
#include "core/paths.h"
#include "host/host.h"
#include "support.h"

#include <gtest/gtest.h>

namespace lexo {
namespace {

namespace fs = std::filesystem;

TEST(FeedbackBridge, PickImagesReadsTheChosenFilesAsPngDataUrls) {
  testing::ProgramDir dir;
  fs::path png = dir.path() / "a.png", jpg = dir.path() / "写真.jpg";
  core::write_file(png, "PNGDATA");
  core::write_file(jpg, std::string("\xFF\xD8\xFF\xE0jpeg", 8));
  auto host = host::make_headless_host();
  host::Window& window = host->create_window(host::WindowOptions{});
  Api api;
  api.set_window(&window);

  host::DialogRequest seen;
  host->set_dialog_responder([&](const host::DialogRequest& r) {
    seen = r;
    // The middle path was never written, and the reply below holds just two images: an unreadable
    // choice is dropped without failing the call or disturbing the order.
    return host::DialogAnswer{png, dir.path() / "missing.png", jpg};
  });
  json r = api.call("fb_pick_images");
  EXPECT_TRUE(seen.multiple);
  ASSERT_EQ(seen.filters.size(), 2u);
  EXPECT_EQ(seen.filters[0].label, "画像 (*.png;*.jpg;*.jpeg;*.gif;*.bmp)");
  EXPECT_EQ(seen.filters[0].patterns, (std::vector<std::string>{"*.png", "*.jpg", "*.jpeg", "*.gif", "*.bmp"}));
  EXPECT_EQ(seen.filters[1].label, "すべて (*.*)");
  // Both entries carry the image/png prefix, the .jpg too, since the bytes are passed on as they
  // are. The 7 bytes of PNGDATA become 12 base64 characters, two of them padding.
  EXPECT_EQ(
      r, json({{"ok", true},
               {"images", json::array({json{{"name", "a.png"}, {"data", "data:image/png;base64,UE5HREFUQQ=="}},
                                       json{{"name", "写真.jpg"},
                                            {"data", "data:image/png;base64," + core::base64_encode(std::string(
                                                                                    "\xFF\xD8\xFF\xE0jpeg", 8))}}})}}));

  // An empty answer is a cancel, which counts as success with no images.
  host->set_dialog_responder([](const host::DialogRequest&) { return host::DialogAnswer{}; });
  EXPECT_EQ(api.call("fb_pick_images"), json({{"ok", true}, {"images", json::array()}}));

  host->set_dialog_responder(
      [](const host::DialogRequest&) -> host::DialogAnswer { throw host::HostError("ダイアログを出せません"); });
  EXPECT_EQ(api.call("fb_pick_images"),
            json({{"ok", false}, {"message", "ファイルを選べません: ダイアログを出せません"}}));

  Api windowless;
  EXPECT_EQ(windowless.call("fb_pick_images")["ok"], false);
}

}  // namespace
}  // namespace lexo
