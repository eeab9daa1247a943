/*
 * Sends feedback through the bridge and checks the reply and the archived text. The feedback.ini
 * in the program folder names the archive but no Teams address, so nothing can be delivered. The
 * calls go from no target, to a target that is not set up, to no argument at all.
 */
#include "lexo_app/methods/api.h"
#include "lexo_app/settings/config.h"

#include "bridge/registry.h"
#include "core/paths.h"
#include "support.h"

#include <gtest/gtest.h>

namespace lexo {
namespace {

namespace fs = std::filesystem;

TEST(FeedbackBridge, SendArchivesTheReportUnderTheApplicationsSetup) {
  testing::ProgramDir dir;
  fs::path archive = dir.path() / "archive";
  core::write_file(dir.path() / "feedback.ini", "[settings]\nsave_dir = " + archive.string() + "\n");
  Api api;
  json r = api.call("fb_send", json::array({json{{"targets", {{"mail", false}, {"teams", false}}}}}));
  EXPECT_EQ(r, json({{"ok", false}, {"message", "送り先が選ばれていません"}}));

  // The send fails for want of teams_url, yet the reply still gives a subject and a folder, so the
  // report is archived even when delivery fails.
  r = api.call("fb_send", json::array({json::parse(R"({"targets": {"teams": true, "mail": false},
                                                       "title": "題", "body": "本文"})")}));
  EXPECT_FALSE(r["ok"]);
  EXPECT_EQ(r["teams"]["message"], "Teams の URL が設定されていません（feedback.ini の teams_url）");
  EXPECT_EQ(r["subject"], "[問合せ] Mirulen v1.7.11 題");
  std::string body = core::read_file(fs::path(r["folder"].get<std::string>()) / "本文.txt");
  EXPECT_NE(body.find("　記録の場所　 : " + db_path().string()), std::string::npos) << body;

  // A missing argument is a fault of the caller and throws, unlike the failures above, which come
  // back as ok false.
  EXPECT_THROW(api.call("fb_send"), bridge::CallError);
}

}  // namespace
}  // namespace lexo
