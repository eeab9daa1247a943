// The desktop's own handler for message files. In a file of its own: GIO reads the desktop's
// application list once per process.
#include "feedback/feedback.h"

#include "core/paths.h"
#include "support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace feedback {
namespace {

namespace fs = std::filesystem;

// A recorder script is registered as the default program for message/rfc822 in XDG folders of our
// own. send_mail then has to find it through the desktop's lookup and start it with the draft.
TEST(FeedbackMailHandler, DraftFileOpensInTheDesktopsMailProgram) {
  testing::ProgramDir dir;
  fs::path bin = dir.path() / "bin", data = dir.path() / "data", config = dir.path() / "config";
  fs::path record = dir.path() / "handler.args";
  fs::create_directories(bin);
  fs::create_directories(data / "applications");
  fs::create_directories(config);
  testing::write_recorder(bin / "mirulen-test-mail", record, 0);
  core::write_file(data / "applications" / "mirulen-test-mail.desktop",
                   "[Desktop Entry]\nType=Application\nName=Test Mail\nExec=" + (bin / "mirulen-test-mail").string() +
                       " %f\nMimeType=message/rfc822;\n");
  // The .desktop entry only says that the program can open such files; this list makes it the
  // default.
  core::write_file(config / "mimeapps.list", "[Default Applications]\nmessage/rfc822=mirulen-test-mail.desktop\n");
  // System folders only for the MIME database; the default comes from our own list.
  testing::EnvOverride env({{"PATH", bin.string()},
                            {"XDG_DATA_HOME", data.string()},
                            {"XDG_CONFIG_HOME", config.string()},
                            {"XDG_DATA_DIRS", "/usr/share"},
                            {"XDG_CONFIG_DIRS", config.string()}});

  Settings cfg = load_settings();
  cfg.values["mail_to"] = "to@example.com";
  // This method goes straight to the draft file and does not ask a mail program to compose the
  // message.
  cfg.values["mail_method"] = "eml";
  fs::path folder = dir.path() / "report";
  ChannelResult r = send_mail(json::object(), cfg, "s", "b\n", {}, folder.string());
  std::string eml = (folder / "問合せ.eml").string();
  EXPECT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.message,
            "メールの下書きを開きました（mirulen-test-mail）。内容を確かめて送信してください。／"
            "窓が出てこないときは、この下書きを直接開いてください: " +
                eml);
  // The handler runs as a separate process, so its record may appear after send_mail has returned.
  // The loop waits 3 seconds at most.
  for (int i = 0; i < 300 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The record can exist before it is completely written, hence the short extra wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(testing::recorded_args(record), std::vector<std::string>{eml});
}

}  // namespace
}  // namespace feedback
