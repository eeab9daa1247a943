/*
 * Checks how keys that a shipped ini file has and a user's kept file lacks are written into the
 * kept one. The tests put both files into a temporary folder, run the merge and compare the whole
 * result, the list of added keys and the .bak_ copies beside the file. Later tests cover
 * encodings, failures that must leave the file alone, and the messages and summary built on top of
 * the merge. The summary list is shared by the whole process, so the test that reads it counts
 * from the size it finds.
 */
#include "installer/ini_merge.h"

#include <gtest/gtest.h>

#include "core/codec.h"
#include "temp_env.h"

using installer::merge_kept;
using installer::merge_new_keys;

namespace {

// Each key of [settings] has its comment directly above it, speak_rate even two lines. The double
// blank line before list_chunk comes out as a single one in the merged text, the last note belongs
// to no key and is not carried over, and [other] is there to show that sections not asked for are
// left out.
const std::string DIST =
    "; 設定ファイル\n"
    "[settings]\n"
    "; 読み上げの言語\n"
    "speak_lang = en-US\n"
    "\n"
    "; 読み上げの速さ\n"
    "; 0.5 から 2.0\n"
    "speak_rate = 1.0\n"
    "\n"
    "\n"
    "; 一度に描く行数\n"
    "list_chunk = 200\n"
    "; 最後の注記\n"
    "[other]\n"
    "mine = 1\n";

// Looks only in the file's own folder for names starting with the full file name plus .bak_.
// Directory order is unspecified, so callers use the count or a sole entry.
std::vector<fs::path> backups_of(const fs::path& user) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(user.parent_path()))
    if (e.path().filename().string().rfind(user.filename().string() + ".bak_", 0) == 0) out.push_back(e.path());
  return out;
}

// One kept file and what the merge must make of it. The names in added are section.key in the
// order of the shipped file; when the list is empty, expected equals user.
struct MergeCase {
  const char* name;
  std::string user;
  std::string expected;
  std::vector<std::string> added;
};

TEST(IniMerge, AddsOnlyMissingKeysWithTheirCommentsAndKeepsEveryExistingLine) {
  // Both blocks begin with a line break, which gives the blank line above the comment, and end
  // without one, so each case adds the breaks that its own position in the file calls for.
  const std::string b1 = "\n; 読み上げの速さ\n; 0.5 から 2.0\nspeak_rate = 1.0";
  const std::string b2 = "\n; 一度に描く行数\nlist_chunk = 200";
  const std::vector<MergeCase> cases = {
      {"every key present, other case",
       "[Settings]\nSpeak_Lang = ja\nSPEAK_RATE: 2\nlist_chunk=5\n",
       "[Settings]\nSpeak_Lang = ja\nSPEAK_RATE: 2\nlist_chunk=5\n",
       {}},
      {"all present; keys of a section not asked for are not offered",
       "[settings]\nspeak_lang=ja\nspeak_rate=1\nlist_chunk=3",
       "[settings]\nspeak_lang=ja\nspeak_rate=1\nlist_chunk=3",
       {}},
      {"two new keys in order, blank lines after the section stay",
       "[settings]\nspeak_lang = ja\n\n\n[other]\nmine = 2\n",
       "[settings]\nspeak_lang = ja\n" + b1 + "\n" + b2 + "\n\n\n[other]\nmine = 2\n",
       {"settings.speak_rate", "settings.list_chunk"}},
      {"commented-out key comes back below the comment",
       "[settings]\nspeak_lang = ja\n;speak_rate = 0.7\nlist_chunk = 9\n; mine\n",
       "[settings]\nspeak_lang = ja\n;speak_rate = 0.7\nlist_chunk = 9\n; mine\n" + b1 + "\n",
       {"settings.speak_rate"}},
      {"missing section appended with a final line break",
       "[other]\nmine = 2",
       "[other]\nmine = 2\n\n[settings]\n\n; 読み上げの言語\nspeak_lang = en-US\n" + b1 + "\n" + b2 + "\n",
       {"settings.speak_lang", "settings.speak_rate", "settings.list_chunk"}},
      {"a header with a comment after it is no header",
       "[settings] ; mine\nspeak_lang = ja\n",
       "[settings] ; mine\nspeak_lang = ja\n\n[settings]\n\n; 読み上げの言語\nspeak_lang = en-US\n" + b1 + "\n" + b2 +
           "\n",
       {"settings.speak_lang", "settings.speak_rate", "settings.list_chunk"}},
      {"section twice: keys of both, insertion after the later",
       "[settings]\nspeak_lang = ja\n[other]\nmine = 1\n[settings]\nlist_chunk = 1\n\n",
       "[settings]\nspeak_lang = ja\n[other]\nmine = 1\n[settings]\nlist_chunk = 1\n" + b1 + "\n\n",
       {"settings.speak_rate"}},
  };
  // A fresh folder for each case keeps the backups of one case out of the count of the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempEnv env;
    put(env.root() / "dist.ini", DIST);
    const fs::path user = env.root() / "app/lexo_app.ini";
    put(user, c.user);
    // The section is asked for in capitals while the files write it differently, so section names
    // must match without regard to case; the returned names still read settings.
    EXPECT_EQ(merge_new_keys(env.root() / "dist.ini", user, {"SETTINGS"}), c.added);
    EXPECT_EQ(get(user), c.expected);
    // A backup is made only when something is written, so a file that already has every key gains
    // no copy.
    EXPECT_EQ(backups_of(user).size(), c.added.empty() ? 0u : 1u);
  }
}

TEST(IniMerge, KeepsEncodingByteOrderMarkAndLineBreaks) {
  TempEnv env;
  put(env.root() / "dist.ini", DIST);
  const fs::path user = env.root() / "lexo_app.ini";

  // CP932, CR LF, no final line break: all three survive.
  const std::string cp932_user = core::encode_cp932("[settings]\r\n; 私の値\r\nspeak_lang = ja\r\nspeak_rate = 1\r\n");
  // Cutting two bytes removes the final CR LF, so the last line ends without a break.
  put(user, cp932_user.substr(0, cp932_user.size() - 2));
  ASSERT_EQ(merge_new_keys(env.root() / "dist.ini", user, {"settings"}),
            std::vector<std::string>{"settings.list_chunk"});
  auto text = core::decode_cp932(get(user));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "[settings]\r\n; 私の値\r\nspeak_lang = ja\r\nspeak_rate = 1\r\n\r\n; 一度に描く行数\r\nlist_chunk = 200");
  // The Japanese comment in CP932 is not valid UTF-8, so this would fail if the merge had
  // converted the file.
  EXPECT_FALSE(core::is_valid_utf8(get(user)));

  // The backup is the file as it was, byte for byte.
  auto backups = backups_of(user);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(get(backups[0]), cp932_user.substr(0, cp932_user.size() - 2));

  // The mark stands directly before the section header. The header must still be recognised behind
  // it, or a second [settings] would be appended, and the mark must stay at the start.
  put(user, std::string(core::UTF8_BOM) + "[settings]\nspeak_lang = ja\nspeak_rate = 1\n");
  merge_new_keys(env.root() / "dist.ini", user, {"settings"});
  EXPECT_EQ(get(user), std::string(core::UTF8_BOM) +
                           "[settings]\nspeak_lang = ja\nspeak_rate = 1\n\n; 一度に描く行数\nlist_chunk = 200\n");
}

TEST(IniMerge, FailsWithoutTouchingTheFile) {
  TempEnv env;
  const fs::path user = env.root() / "lexo_app.ini";
  // A comment CP932 cannot hold, going into a CP932 file.
  put(env.root() / "dist.ini", "[settings]\n; 絵文字 😀\nnew_key = 1\n");
  // The Japanese comment makes these bytes invalid as UTF-8, which leaves CP932 as the encoding
  // the new text has to fit.
  const std::string cp932 = core::encode_cp932("[settings]\r\n; 日本語\r\n");
  put(user, cp932);
  EXPECT_THROW(merge_new_keys(env.root() / "dist.ini", user, {"settings"}), std::runtime_error);
  EXPECT_EQ(get(user), cp932);

  // Neither UTF-8 nor CP932.
  const std::string garbage = "[settings]\n\x81\x20\xff\n";
  put(user, garbage);
  EXPECT_THROW(merge_new_keys(env.root() / "dist.ini", user, {"settings"}), std::runtime_error);
  EXPECT_EQ(get(user), garbage);
  // Neither of the two failures above may leave a backup behind, so both must be noticed before
  // the copy is made.
  EXPECT_TRUE(backups_of(user).empty());

  EXPECT_THROW(merge_new_keys(env.root() / "missing.ini", user, {"settings"}), std::runtime_error);
}

TEST(IniMerge, MergeKeptSaysWhatHappenedAndFeedsTheSummary) {
  TempEnv env;
  put(env.root() / "dist.ini", DIST);
  const fs::path user = env.root() / "lexo_app.ini";
  std::vector<std::string> said;
  auto say = [&](const std::string& s) { said.push_back(s); };
  // Merges done earlier in the same process stay in the list, so the checks below are relative to
  // this size.
  const size_t merged_before = installer::MERGED.size();

  put(user, "[settings]\nspeak_lang = ja\n");
  merge_kept(env.root() / "dist.ini", user, {"settings"}, say);
  put(user, "[settings]\nspeak_lang = ja\nspeak_rate = 1\nlist_chunk = 1\n");
  merge_kept(env.root() / "dist.ini", user, {"settings"}, say);
  put(user, "\x81\xff");
  // Unlike merge_new_keys, which throws on such bytes, this one reports the failure through say
  // and returns an empty result, so a caller can go on.
  EXPECT_TRUE(merge_kept(env.root() / "dist.ini", user, {"settings"}, say).empty());

  // The first merge says two lines, the added keys and the backup; the second and the third say
  // one each, which makes four.
  ASSERT_EQ(said.size(), 4u);
  EXPECT_EQ(said[0],
            "\u3000\u3000lexo_app.ini に新しい設定項目を 2 個書き足しました（既存の値はそのまま）: "
            "settings.speak_rate、settings.list_chunk");
  EXPECT_EQ(said[1], "\u3000\u3000書き足す前の lexo_app.ini は .bak_<日時> として隣に残しました");
  EXPECT_EQ(said[2], "\u3000\u3000lexo_app.ini に足りない設定項目はありません");
  EXPECT_EQ(said[3].rfind("\u3000\u3000lexo_app.ini への書き足しはできませんでした（", 0), 0u) << said[3];

  ASSERT_EQ(installer::MERGED.size(), merged_before + 2);
  EXPECT_EQ(installer::MERGED[merged_before], "lexo_app.ini: speak_rate");
  std::vector<std::pair<std::string, std::string>> logged;
  installer::report([&](const std::string& t, const std::string& k) { logged.emplace_back(t, k); });
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].second, "ok");
  EXPECT_EQ(logged[0].first, installer::report_text());
  // The exact sentence names every merge so far, so it can be compared only when this test's two
  // keys are the only ones.
  if (merged_before == 0) {
    EXPECT_EQ(logged[0].first,
              "設定ファイルに新しい設定項目を 2 個書き足しました：lexo_app.ini: speak_rate、lexo_app.ini: list_chunk");
  }
}

// A settings file kept from before the daily pace of new words gets the key with its
// explanation from the shipped file, and the user's own values stay.
TEST(IniMerge, ShippedFileBringsTheDailyPaceIntoAnOlderKeptFile) {
  TempEnv env;
  const fs::path shipped = fs::path(MIRULEN_FIXTURES) / "../../pages/data/dist/lexo_app.ini";
  const std::string text = get(shipped);
  // The search includes the break before the key, so key is the end of the line above it. The last
  // "\n; " before that starts the nearest comment line, and explanation runs from its semicolon
  // through the break at key.
  const size_t key = text.find("\nnew_per_day = 20\n");
  ASSERT_NE(key, std::string::npos);
  const size_t comment = text.rfind("\n; ", key - 1);
  const std::string explanation = text.substr(comment + 1, key - comment);
  ASSERT_NE(explanation.find("0～500"), std::string::npos) << explanation;
  // Leaves out that comment line and the key line together, as if the file had been written before
  // the key existed.
  std::string older = text.substr(0, comment + 1) + text.substr(key + std::string("\nnew_per_day = 20\n").size());
  const std::string mine = "test_count = 30";
  // Old and new text are both 15 characters, so the length of mine fits the part replaced. Were
  // the line absent, find would give npos and replace would throw.
  older.replace(older.find("test_count = 20"), mine.size(), mine);
  const fs::path user = env.root() / "lexo_app.ini";
  put(user, older);
  EXPECT_EQ(merge_new_keys(shipped, user, {"settings"}), std::vector<std::string>{"settings.new_per_day"});
  const std::string merged = get(user);
  EXPECT_NE(merged.find(mine), std::string::npos);
  EXPECT_NE(merged.find(explanation + "new_per_day = 20\n"), std::string::npos) << merged;
}

}  // namespace
