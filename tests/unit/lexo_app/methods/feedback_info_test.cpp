/*
 * Checks the name, version and figures that fb_info returns, and the refusal of fb_reveal_config
 * when its file does not exist. The figures are rows of name and value under env, which two
 * helpers search by name.
 */
#include "lexo_app/methods/api.h"
#include "lexo_app/settings/config.h"
#include "lexo_app/store/db.h"
#include "lexo_app/methods/feedback_glue.h"

#include "core/paths.h"
#include "support.h"

#include <gtest/gtest.h>

namespace lexo {
namespace {

// Keeps the order of the rows, so a test can look at a row's neighbour.
std::vector<std::string> env_names(const json& info) {
  std::vector<std::string> names;
  for (const auto& row : info["env"]) names.push_back(row["name"]);
  return names;
}

// The pointer leads into info and is valid only while info lives; it is null when no row has the
// name.
const json* env_row(const json& info, const std::string& name) {
  for (const auto& row : info["env"])
    if (row["name"] == name) return &row;
  return nullptr;
}

TEST(FeedbackBridge, InfoCarriesTheApplicationAndItsFigures) {
  testing::ProgramDir dir;
  // The rate is not a number, so the report shows 0.90 while the valid language is kept.
  dir.write_settings("[settings]\nspeak_lang = ja-JP\nspeak_rate = abc\n");
  {
    // The inner block closes this connection before the Api is made.
    auto db = connect(db_path());
    db.exec("INSERT INTO words(reg_no, branch_no, word) VALUES('1', 1, 'a'), ('2', 1, 'b')");
  }
  Api api;
  json info = api.call("fb_info");
  ASSERT_FALSE(info.contains("error")) << info.dump();
  EXPECT_EQ(info["app"], "Mirulen");
  EXPECT_EQ(info["version"], "1.7.11");
  EXPECT_EQ(info["config"], (dir.path() / "feedback.ini").string());
  EXPECT_EQ(env_row(info, "単語")->at("value"), "2 件");
  EXPECT_EQ(env_row(info, "テスト記録")->at("value"), "0 件");
  EXPECT_EQ(env_row(info, "記録の場所")->at("value"), db_path().string());
  EXPECT_EQ(env_row(info, "読み上げ")->at("value"), "ja-JP／速さ 0.90");
}

TEST(FeedbackBridge, WithoutADatabaseTheFiguresStartWithItsPlace) {
  testing::ProgramDir dir;
  Api api;
  json info = api.call("fb_info");
  auto names = env_names(info);
  auto place = std::find(names.begin(), names.end(), "記録の場所");
  ASSERT_NE(place, names.end());
  // The runtime row stands directly before the database's place, so no count comes ahead of it.
  EXPECT_EQ(*(place - 1), "ランタイム");
  EXPECT_FALSE(std::filesystem::exists(db_path())) << "asking for figures created the database";
}

TEST(FeedbackBridge, RevealConfigWithoutAFileNamesThePlaceBesideTheProgram) {
  testing::ProgramDir dir;
  Api api;
  EXPECT_EQ(api.call("fb_reveal_config"),
            json({{"ok", false}, {"message", "見つかりません: " + (dir.path() / "feedback.ini").string()}}));
}

}  // namespace
}  // namespace lexo
