/*
 * Checks how feedback.ini is found, decoded, parsed and turned into settings. Most tests write a
 * file into a fresh ProgramDir, call reload_config and read the result through its path, its state
 * text and its values by key. The word helpers clean_value, _as_bool and _mail_method are called
 * directly, and info() shows the outcome as the form receives it. A file that can't be used has to
 * leave the defaults in force and say so in the state text.
 */
#include "feedback/feedback.h"

#include "core/codec.h"
#include "support.h"

#include <gtest/gtest.h>

#include <map>

namespace feedback {
namespace {

using testing::ProgramDir;

TEST(FeedbackSettings, LocationPrefersTheFileBesideTheExecutable) {
  ProgramDir dir;
  std::string beside = (dir.path() / "feedback.ini").string();
  std::string internal = (dir.path() / "_internal" / "feedback.ini").string();

  // With no file in either place the path still names the one beside the executable, so the state
  // text tells the user where to put it.
  auto none = reload_config();
  EXPECT_EQ(none->_path, beside);
  EXPECT_EQ(none->_state, std::string("見つかりません（既定値で動作）: ") + beside);

  dir.write_ini("[settings]\nmail_to = inner@example.com\n", true);
  auto inner = reload_config();
  EXPECT_EQ(inner->_path, internal);
  EXPECT_EQ((*inner)["mail_to"], "inner@example.com");

  // Both files exist from here on, so this shows that the outer one wins and not merely that it is
  // found.
  dir.write_ini("[settings]\nmail_to = outer@example.com\n");
  auto outer = reload_config();
  EXPECT_EQ(outer->_path, beside);
  EXPECT_EQ(outer->_state, std::string("読み込みました: ") + beside);
  EXPECT_EQ((*outer)["mail_to"], "outer@example.com");
}

TEST(FeedbackSettings, AliasesAndSectionsAreTriedInOrder) {
  // Within a section the key's own name comes first, then its aliases in a fixed order that
  // doesn't depend on the order in the file. An empty value that is present stays empty.
  // Continuation lines lose their indent but keep the empty line between them, and a "#" after a
  // value belongs to the value.
  struct Case {
    const char* ini;
    const char* key;
    const char* expected;
  } cases[] = {
      {"[feedback]\nmail_to = f\n[settings]\nmail_to = s\n", "mail_to", "s"},
      {"[settings]\n宛先 = alias\n", "mail_to", "alias"},
      {"[settings]\n宛先 = alias\nmail_to = own\n", "mail_to", "own"},
      {"[settings]\nメール宛先 = second\n宛先 = first\n", "mail_to", "first"},
      // The first section holding any name decides, even when a later one has the key itself.
      {"[設定]\n宛先 = jp\n[feedback]\nmail_to = own\n", "mail_to", "jp"},
      {"[Settings]\nMAIL_TO = caps\n", "mail_to", ""},
      {"[other]\nmail_to = x\n", "mail_to", ""},
      {"[DEFAULT]\nmail_to = d\n[問合せ]\nmail_cc = c\n", "mail_to", "d"},
      {"[settings]\nmail_method =\n", "mail_method", ""},
      {"[settings]\nmail_subject = a\n  b\n\n  c\n", "mail_subject", "a\nb\n\nc"},
      {"[settings]\nsave_dir: /tmp/x # not a comment\n", "save_dir", "/tmp/x # not a comment"},
  };
  for (const auto& c : cases) {
    // A new directory for each case, so that no file from the case before is left to be found.
    ProgramDir dir;
    dir.write_ini(c.ini);
    auto cfg = reload_config();
    EXPECT_EQ((*cfg)[c.key], c.expected) << c.ini;
    EXPECT_EQ(cfg->_state.rfind("読み込みました: ", 0), 0u) << c.ini;
  }
}

TEST(FeedbackSettings, QuotesAreCleanedFromBothEnds) {
  // Blanks outside the quotes go first, then quotes from either end, paired or not and nested ones
  // too; blanks inside the quotes stay. So a value of blanks, quote, two blanks, x, two blanks,
  // quote, blanks keeps two blanks on each side of the x.
  struct Case {
    const char* raw;
    const char* expected;
  } cases[] = {
      {"\"a b\"", "a b"}, {"\"\"a\"\"", "a"},         {"\"a", "a"}, {"' a b '", " a b "},
      {"\"'x'\"", "x"},   {"  \"  x  \"  ", "  x  "}, {"\"\"", ""}, {"a\"b", "a\"b"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_value(c.raw), c.expected) << c.raw;
}

TEST(FeedbackSettings, PercentRulesAndUnusableFiles) {
  // "%%" stands for one percent sign, and %(name)s takes a value from the same section or from
  // [DEFAULT]. Any other percent sign, an unknown name, a key before the first section, a repeated
  // section or key, or a line without a separator makes the whole file unusable.
  struct Case {
    std::string ini;
    bool usable;
    const char* mail_to;
  } cases[] = {
      {"[settings]\nmail_to = 100%%\n", true, "100%"},
      {"[settings]\nuser = me\nmail_to = %(user)s@example.com\n", true, "me@example.com"},
      {"[DEFAULT]\nhost = example.com\n[settings]\nmail_to = a@%(host)s\n", true, "a@example.com"},
      {"[settings]\nmail_cc = c\nmail_to = https://x/a%2Fb\n", false, ""},
      {"[settings]\nmail_to = %(nothere)s\n", false, ""},
      {"mail_to = early\n[settings]\n", false, ""},
      {"[settings]\nmail_to = a\n[settings]\nmail_cc = b\n", false, ""},
      {"[settings]\nmail_to = a\nmail_to = b\n", false, ""},
      {"[settings]\nmail_to = a\njust words\n", false, ""},
  };
  for (const auto& c : cases) {
    ProgramDir dir;
    dir.write_ini(c.ini);
    auto cfg = reload_config();
    EXPECT_EQ((*cfg)["mail_to"], c.mail_to) << c.ini;
    if (c.usable) continue;
    EXPECT_EQ(cfg->_state.rfind("読み込みに失敗しました（既定値で動作）: ", 0), 0u) << c.ini;
    // Something must follow the fixed words, namely the reason for the failure.
    EXPECT_GT(cfg->_state.size(), std::string("読み込みに失敗しました（既定値で動作）: ").size()) << c.ini;
    EXPECT_EQ((*cfg)["mail_cc"], "") << "values read before the fault are dropped too: " << c.ini;
  }
}

TEST(FeedbackSettings, EncodingsBomAndUnreadableFiles) {
  ProgramDir dir;
  // These bytes are CP932 and not UTF-8, so the file has to be read in the second encoding for the
  // Japanese section and key names to match.
  dir.write_ini(*core::encode_cp932_strict("[設定]\n宛先 = 山田\n"));
  EXPECT_EQ((*reload_config())["mail_to"], "山田");

  // A byte order mark left in place would spoil the first section name, and a CR left in place
  // would end up in the value.
  dir.write_ini("\xEF\xBB\xBF[settings]\r\nmail_to = bom\r\n");
  EXPECT_EQ((*reload_config())["mail_to"], "bom");

  // Valid in neither encoding. That gives a state text of its own, different from the one for a
  // file that decodes but can't be parsed.
  dir.write_ini("[settings]\nmail_to = \x81\xFF\xFF\n");
  auto bad = reload_config();
  EXPECT_EQ(bad->_state, "読めませんでした: " + bad->_path);
  EXPECT_EQ((*bad)["mail_to"], "");
}

// Case and surrounding blanks don't matter. A word that is in no table gives the second argument
// of _as_bool, as "たぶん" with true shows, and "draft" from _mail_method.
TEST(FeedbackSettings, WordTables) {
  EXPECT_TRUE(_as_bool(" はい ", false));
  EXPECT_TRUE(_as_bool("ON", false));
  EXPECT_FALSE(_as_bool("いいえ", true));
  EXPECT_FALSE(_as_bool("N", true));
  EXPECT_TRUE(_as_bool("たぶん", true));
  EXPECT_FALSE(_as_bool("", false));
  EXPECT_EQ(_mail_method("SMTP"), "smtp");
  EXPECT_EQ(_mail_method("直接送信"), "smtp");
  EXPECT_EQ(_mail_method(" ファイル "), "eml");
  EXPECT_EQ(_mail_method("下書き"), "draft");
  EXPECT_EQ(_mail_method("outlook"), "draft");
}

TEST(FeedbackSettings, ReadinessInTheFormObject) {
  // send_mail is true only when mail is ready and not switched off, while mail_ready ignores the
  // switch. The server is required for the smtp method alone, so eml with a server but no address
  // still complains about the address. send_teams needs a teams_url, and an unknown word such as
  // "whatever" leaves it on.
  struct Case {
    const char* ini;
    bool mail_ready;
    const char* reason;
    bool send_mail;
    bool send_teams;
    const char* method;
  } cases[] = {
      {"", false, "宛先（mail_to）が未設定です", false, false, "draft"},
      {"[settings]\nmail_to = a@x\n", true, "", true, false, "draft"},
      {"[settings]\nmail_to = a@x\nmail_method = SMTP\n", false, "SMTP サーバ（smtp_server）が未設定です", false, false,
       "smtp"},
      {"[settings]\nmail_to = a@x\nmail_method = smtp\nsmtp_server = h\nteams_url = https://t/x\n", true, "", true,
       true, "smtp"},
      {"[settings]\nmail_to = a@x\nsend_mail = いいえ\nteams_url = x\nsend_teams = whatever\n", true, "", false, true,
       "draft"},
      {"[settings]\nmail_method = eml\nsmtp_server = h\n", false, "宛先（mail_to）が未設定です", false, false, "eml"},
  };
  for (const auto& c : cases) {
    ProgramDir dir;
    // The empty case writes no file at all, so it covers a program without feedback.ini.
    if (*c.ini) dir.write_ini(c.ini);
    json o = info();
    EXPECT_EQ(o["mail_ready"], c.mail_ready) << c.ini;
    EXPECT_EQ(o["mail_reason"], c.reason) << c.ini;
    EXPECT_EQ(o["send_mail"], c.send_mail) << c.ini;
    EXPECT_EQ(o["send_teams"], c.send_teams) << c.ini;
    EXPECT_EQ(o["mail_method"], c.method) << c.ini;
  }
}

}  // namespace
}  // namespace feedback

namespace feedback {
namespace {

// The shipped file suggests the submission port with STARTTLS, so that a login never goes out
// in the clear; every other key reads as its default.
TEST(FeedbackSettings, ShippedFileReadsAsTheDefaultsButSuggestsStarttls) {
  testing::ProgramDir dir;
  dir.write_ini(testing::read_bytes(std::string(MIRULEN_FIXTURES) + "/../../pages/data/dist/feedback.ini"));
  auto cfg = reload_config();
  EXPECT_EQ(cfg->_state, "読み込みました: " + cfg->_path);
  const std::map<std::string, std::string> suggested = {{"smtp_port", "587"}, {"smtp_security", "starttls"}};
  // Goes through DEFAULTS itself, so a key added there is covered at once: the shipped file must
  // leave it out, give it the default value, or have it listed in suggested.
  for (const auto& [key, fallback] : DEFAULTS)
    EXPECT_EQ((*cfg)[key], suggested.count(key) ? suggested.at(key) : fallback) << key;
}

}  // namespace
}  // namespace feedback
