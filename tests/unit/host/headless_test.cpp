/*
 * Checks the host that works without a screen. With no responder installed, dialogs, scripts and
 * snapshots must throw HostError; with one installed, its answers decide what each dialog call
 * returns. The last test covers how run() ends and how it treats the start function.
 */
#include "host/host.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Headless, WhatNeedsAScreenFailsWithAClearText) {
  auto host = host::make_headless_host();
  host::Window& w = host->create_window({});
  EXPECT_EQ(host->name(), "headless");
  EXPECT_TRUE(host->screens().empty());
  // Caught by hand because the message is checked too; EXPECT_THROW would check only the type.
  try {
    w.evaluate("1+1");
    FAIL() << "a script ran without a page";
  } catch (const host::HostError& e) {
    EXPECT_NE(std::string(e.what()).find("画面なし"), std::string::npos) << e.what();
  }
  EXPECT_THROW(w.open_dialog("t", {}, false), host::HostError);
  EXPECT_THROW(w.save_dialog("t", "a.csv", std::nullopt), host::HostError);
  EXPECT_THROW(w.folder_dialog("t"), host::HostError);
  EXPECT_THROW(w.confirm("t", "q?"), host::HostError);
  EXPECT_THROW(w.snapshot(), host::HostError);
  EXPECT_THROW(w.set_clipboard_text("x"), host::HostError);
  EXPECT_THROW(host->screen_snapshot(), host::HostError);
}

TEST(Headless, AnInstalledResponderAnswersEveryKindOfDialog) {
  auto host = host::make_headless_host();
  host::Window& w = host->create_window({});
  std::vector<host::DialogRequest> seen;
  host->set_dialog_responder([&](const host::DialogRequest& r) -> host::DialogAnswer {
    seen.push_back(r);
    // The answer is built from the request itself, so the result proves that both the start folder
    // and the proposed name arrived. start_dir is optional, so the save call in this test must
    // pass one.
    if (r.kind == host::DialogRequest::Kind::save) return {*r.start_dir / r.proposed_name};
    if (r.title == "cancel") return {};
    return {"/data/a.png", "/data/b.png"};
  });
  const std::vector<host::FileFilter> images = {{"画像 (*.png)", {"*.png"}}, {"すべて (*.*)", {"*.*"}}};
  EXPECT_EQ(w.open_dialog("pick", images, true), (host::DialogAnswer{"/data/a.png", "/data/b.png"}));
  // A single-choice dialog never hands back more than one path.
  EXPECT_EQ(w.open_dialog("pick", images, false), (host::DialogAnswer{"/data/a.png"}));
  EXPECT_TRUE(w.open_dialog("cancel", images, true).empty());
  EXPECT_EQ(w.save_dialog("save", "単語.csv", std::filesystem::path("/exp")), std::filesystem::path("/exp/単語.csv"));
  EXPECT_FALSE(w.folder_dialog("cancel").has_value());
  // The responder's two paths count as yes and its empty answer as no.
  EXPECT_TRUE(w.confirm("open", "開きますか？"));
  EXPECT_FALSE(w.confirm("cancel", "開きますか？"));
  // Requests are stored in call order: 0 to 2 are the open dialogs, 3 save, 4 folder, 5 and 6
  // confirm. The cancelled ones count as well.
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[0].filters.size(), 2u);
  EXPECT_TRUE(seen[0].multiple);
  EXPECT_EQ(seen[3].kind, host::DialogRequest::Kind::save);
  EXPECT_EQ(seen[4].kind, host::DialogRequest::Kind::folder);
  EXPECT_EQ(seen[5].kind, host::DialogRequest::Kind::confirm);
  EXPECT_EQ(seen[5].question, "開きますか？");
}

TEST(Headless, TheLoopEndsWhenTheWindowIsClosedAndStopsTheStartFunction) {
  auto host = host::make_headless_host();
  host::Window& w = host->create_window({});
  bool saw_stop = false;
  host->run({}, [&](std::stop_token stop) {
    w.close();
    while (!stop.stop_requested()) std::this_thread::yield();
    // Set only after the stop request was seen, and read right after run() returns, so run() must
    // wait for the start function to finish. If stop were never requested, the loop above would
    // hang the test instead of failing it.
    saw_stop = true;
  });
  EXPECT_TRUE(saw_stop);
}

}  // namespace
