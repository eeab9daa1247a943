/*
 * Checks the ways a mail draft reaches the user. send_mail first tries xdg-email, which can take
 * the attachments, and otherwise writes an .eml file and has it opened; the "eml" method goes to
 * the file at once. The fixture swaps both programs for recorders that note their arguments. PATH
 * holds nothing else, so a test makes a program missing simply by not writing its recorder.
 */
#include "feedback/feedback.h"

#include "core/paths.h"
#include "support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace feedback {
namespace {

namespace fs = std::filesystem;
using testing::recorded_args;
using testing::write_recorder;

// The desktop is replaced: a PATH holding only our recorders, and XDG folders without any
// default application, so that the xdg-open fall-back is what opens files.
class FeedbackMail : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin_);
    fs::create_directories(dir_.path() / "xdg");
    cfg_ = load_settings();
    // The blanks around the address are deliberate: the recorded arguments must show it trimmed.
    cfg_.values["mail_to"] = " to@example.com ";
    cfg_.values["mail_cc"] = "cc@example.com";
    cfg_.values["save_dir"] = (dir_.path() / "archive").string();
  }
  // The xdg-open recorder writes asynchronously; wait until it has run.
  std::vector<std::string> opened() const {
    // Gives up after about 2 seconds, so a program that never ran shows up as a failed comparison
    // and not as a hanging test.
    for (int i = 0; i < 200 && !fs::exists(open_record_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return recorded_args(open_record_);
  }
  ChannelResult send(const std::vector<StoredFile>& files = {}, const std::string& folder = "") {
    return send_mail(json{{"title", "t"}}, cfg_, "件名", "本文\n", files, folder);
  }

  // Members are initialised in the order of declaration. The paths and env_ below are built from
  // dir_, so it has to stay first, and env_ is in force before SetUp loads the settings.
  testing::ProgramDir dir_;
  fs::path bin_ = dir_.path() / "bin";
  fs::path email_record_ = dir_.path() / "xdg-email.args";
  fs::path open_record_ = dir_.path() / "xdg-open.args";
  testing::EnvOverride env_{{{"PATH", bin_.string()},
                             {"XDG_DATA_HOME", (dir_.path() / "xdg").string()},
                             {"XDG_CONFIG_HOME", (dir_.path() / "xdg").string()},
                             {"XDG_DATA_DIRS", (dir_.path() / "xdg").string()},
                             {"XDG_CONFIG_DIRS", (dir_.path() / "xdg").string()}}};
  Settings cfg_;
};

TEST_F(FeedbackMail, DraftGoesToTheMailProgramWithItsAttachments) {
  write_recorder(bin_ / "xdg-email", email_record_, 0);
  fs::path folder = dir_.path() / "archive" / "20260101_000000_問合せ";
  fs::create_directories(folder);
  fs::path shot = folder / "01_a.png";
  core::write_file(shot, "png");
  ChannelResult r = send({{shot, "a.png", "image/png"}}, folder.string());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.message, "メールソフトの下書きを開きました。内容を確かめて送信してください。");
  // The body is passed with its plain line feed, and the recipient comes last, after all options.
  EXPECT_EQ(recorded_args(email_record_),
            (std::vector<std::string>{"--utf8", "--cc", "cc@example.com", "--subject", "件名", "--body", "本文\n",
                                      "--attach", shot.string(), "to@example.com"}));
  EXPECT_FALSE(fs::exists(folder / "問合せ.eml"));
}

TEST_F(FeedbackMail, DraftFallsBackToTheDraftFileWithoutAWord) {
  write_recorder(bin_ / "xdg-open", open_record_, 0);
  fs::path folder = dir_.path() / "archive" / "20260101_000000_問合せ";
  fs::create_directories(folder);
  // -1 leaves xdg-email missing and 3 makes it exit with an error; both must lead to the draft
  // file. The missing case has to come first, because the recorder stays in place once written.
  for (int status : {-1, 3}) {
    if (status >= 0) write_recorder(bin_ / "xdg-email", email_record_, status);
    // Without this the record of the first round would end the wait in opened() at once, and the
    // second round could pass on old data.
    fs::remove(open_record_);
    ChannelResult r = send({}, folder.string());
    EXPECT_TRUE(r.ok) << r.message;
    std::string eml = (folder / "問合せ.eml").string();
    EXPECT_EQ(r.message,
              "メールの下書きを開きました／xdg-open 経由。内容を確かめて送信してください。／"
              "窓が出てこないときは、この下書きを直接開いてください: " +
                  eml);
    EXPECT_EQ(opened(), std::vector<std::string>{eml});
    std::string bytes = core::read_file(eml);
    EXPECT_NE(bytes.find("X-Unsent: 1\r\n"), std::string::npos);
    // No mail_from is set here, so the draft has no From line and the mail program can fill in its
    // own account.
    EXPECT_EQ(bytes.find("From:"), std::string::npos);
  }
}

TEST_F(FeedbackMail, DraftFileWithoutReportFolderLandsInTheArchive) {
  write_recorder(bin_ / "xdg-open", open_record_, 0);
  // The Japanese word selects the same method as "eml". The xdg-email recorder is there only to
  // prove that it is not called.
  cfg_.values["mail_method"] = "ファイル";
  cfg_.values["mail_from"] = "me@example.com";
  write_recorder(bin_ / "xdg-email", email_record_, 0);
  ChannelResult r = send();
  EXPECT_TRUE(r.ok) << r.message;
  fs::path eml = dir_.path() / "archive" / "問合せ.eml";
  EXPECT_TRUE(fs::exists(eml));
  EXPECT_TRUE(recorded_args(email_record_).empty()) << "eml never asks the mail program";
  std::string bytes = core::read_file(eml);
  EXPECT_NE(bytes.find("From: me@example.com\r\n"), std::string::npos);
  // Without attachments the message is a single text part.
  EXPECT_EQ(bytes.find("multipart"), std::string::npos);
  // The result is not needed, but the recorder should finish before the fixture and its folders go
  // away.
  opened();
}

TEST_F(FeedbackMail, DraftFileFailures) {
  cfg_.values["mail_method"] = "eml";
  // Neither xdg-open nor a default application exists, so opening fails after the draft was
  // written. The file stays, and the message names it so that the user can open it by hand.
  ChannelResult cannot_open = send();
  std::string eml = (dir_.path() / "archive" / "問合せ.eml").string();
  EXPECT_FALSE(cannot_open.ok);
  EXPECT_EQ(cannot_open.message.rfind("メールを送れません: feedback::DraftError: 下書きを開けません（", 0), 0u)
      << cannot_open.message;
  EXPECT_NE(cannot_open.message.find("）\n作った下書き: " + eml), std::string::npos) << cannot_open.message;
  EXPECT_TRUE(fs::exists(eml));

  core::write_file(dir_.path() / "blocker", "");
  // A regular file as parent folder makes writing the draft fail, so this message has no draft
  // path to offer.
  cfg_.values["save_dir"] = (dir_.path() / "blocker" / "x").string();
  ChannelResult cannot_write = send();
  EXPECT_EQ(cannot_write.message.rfind("メールを送れません: feedback::DraftError: 下書きファイルを作れません: ", 0), 0u)
      << cannot_write.message;

  // save_dir is still unusable, so getting this message shows that the recipient is checked before
  // any draft is written.
  cfg_.values["mail_to"] = " ";
  EXPECT_EQ(send().message, "宛先が設定されていません（feedback.ini の mail_to）");
}

}  // namespace
}  // namespace feedback
