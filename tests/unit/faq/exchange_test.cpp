/*
 * Exercises the traffic between the FAQ store and Markdown files: export, import with or without
 * overwriting, first-run seeding, and the limits on images, file size and entry count. Tests that
 * touch the store build a FaqEnv first, which points the shared faq configuration at a temporary
 * folder, so the calls after it work on that folder's database. They write input files there, run
 * the faq functions, and check the returned JSON, the captured log and the rows read back from the
 * store.
 */
#include "faq/exchange.h"

#include "core/base64.h"
#include "core/codec.h"
#include "core/paths.h"
#include "faq/images.h"
#include "faq/markdown.h"
#include "faq/store.h"
#include "faq_env.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using faq::json;

namespace {

// Only the leading bytes are a PNG signature and the rest is filler, so these tests compare bytes
// and never need a picture that decodes.
const std::string PNG = "\x89PNG\r\n\x1a\nimage";

// Holds just what an import takes from the file. Ids, sort numbers and timestamps stay out, so
// whole lists compare equal with plain literals through the defaulted operator==.
struct Row {
  std::string question, category, answer;
  bool operator==(const Row&) const = default;
};

// Lists without a filter, so the result has every entry in the store's own order and tests may
// index it. The JSON needs a name here because the loop walks a reference into it.
std::vector<Row> rows() {
  std::vector<Row> out;
  const json list = faq::list_items();
  for (const auto& e : list["items"]) out.push_back({e["question"], e["category"], e["answer"]});
  return out;
}

// Sets nothing but db_path. Empty arguments keep their earlier values, so the folders, app name
// and log capture of env stay in force for the new database.
void use_fresh_database(const FaqEnv& env, const std::string& name) {
  faq::SetupArgs a;
  a.db_path = (env.dir() / name / "lexo.db").string();
  faq::setup(a);
}

// The fallback text tells a missing row from a present one, so tests can check for the mark
// without knowing the value stored in it.
std::string meta_seeded() {
  core::sql::Db db = faq::connect();
  auto st = db.prepare("SELECT v FROM faq_meta WHERE k = 'seeded'");
  return st.step() ? st.text(0) : "(none)";
}

}  // namespace

TEST(FaqExchange, ExportThenImportIntoAnEmptyStoreEmbedsImages) {
  FaqEnv env;
  fs::create_directories(env.dir() / "data" / "img");
  core::write_file(env.dir() / "data" / "img" / "01.png", PNG);
  faq::save({{"question", "画像つき"}, {"category", "使い方"}, {"answer", "見てください\n\n![図](img/01.png)"}});
  // Shows the image syntax in a fence and in inline code. Both must come back as written although
  // img/01.png exists and would be embedded anywhere else.
  faq::save({{"question", "コード"}, {"answer", "```\n![図](img/01.png)\n```\n`![図](img/01.png)`"}});
  faq::save({{"question", "回答なし"}});
  const fs::path file = env.dir() / "out" / "faq.md";
  fs::create_directories(file.parent_path());

  json r = faq::export_md(file.string());
  EXPECT_EQ(r, json({{"ok", true}, {"path", file.string()}, {"count", 3}, {"message", "3件を書き出しました"}}));
  EXPECT_EQ(env.log().back(), "[faq] 書き出し: 3件 " + file.string());
  std::string text = core::read_file(file);
  EXPECT_EQ(text.rfind("# FAQ（Mirulen）\n", 0), 0u);
  // Together these two checks demand exactly one newline at the end of the file.
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text.substr(text.size() - 2), "\n\n");

  use_fresh_database(env, "other");
  json in = faq::import_md(file.string());
  EXPECT_EQ(in, json({{"ok", true},
                      {"path", file.string()},
                      {"added", 3},
                      {"updated", 0},
                      {"skipped", 0},
                      {"message", "3件を追加しました"}}));
  // The picture lies neither beside the exported file in out nor in the folder of the other
  // database, so the data URL seen after the import must have been written by the export.
  const std::string data = "data:image/png;base64," + core::base64_encode(PNG);
  EXPECT_EQ(rows(), (std::vector<Row>{{"画像つき", "使い方", "見てください\n\n![図](" + data + ")"},
                                      {"コード", "", "```\n![図](img/01.png)\n```\n`![図](img/01.png)`"},
                                      {"回答なし", "", ""}}));
  EXPECT_EQ(env.log().back(), "[faq] 取り込み: 追加3 書き換え0 飛ばし0 （" + file.string() + "）");

  // The same file again: nothing added; with overwrite the entries are rewritten.
  EXPECT_EQ(faq::import_md(file.string())["message"], "0件を追加しました／3件は同じ質問があるので飛ばしました");
  EXPECT_EQ(faq::import_md(file.string(), true)["message"], "0件を追加しました／3件を書き換えました");
}

TEST(FaqExchange, ImportOverwriteRepeatsAndEncodings) {
  FaqEnv env;
  faq::save({{"question", "既存"}, {"category", "古い分類"}, {"answer", "古い答え"}});
  const fs::path file = env.dir() / "in.md";
  // 新規 appears twice. Its first block is inserted and its second finds that new entry and rewrites
  // it, so with 既存 the counts are one added and two rewritten.
  core::write_file(file, core::encode_cp932("## 既存\n新しい答え\n## 新規\n分類: 使い方\n一回目\n## 新規\n二回目\n"));
  json r = faq::import_md(file.string(), true);
  EXPECT_EQ(r["message"], "1件を追加しました／2件を書き換えました");
  // Overwriting replaces the category too: 既存 loses 古い分類 because the file gives none, and the
  // second 新規 block clears 使い方 in the same way.
  EXPECT_EQ(rows(), (std::vector<Row>{{"既存", "", "新しい答え"}, {"新規", "", "二回目"}}));
  json list = faq::list_items();
  EXPECT_EQ(list["items"][1]["sort"], 2);

  const fs::path euc = env.dir() / "euc.md";
  // "## 質問と回答\n回答" in EUC-JP.
  core::write_file(euc, "## \xBC\xC1\xCC\xE4\xA4\xC8\xB2\xF3\xC5\xFA\n\xB2\xF3\xC5\xFA\n");
  EXPECT_EQ(faq::import_md(euc.string())["added"], 1);
  EXPECT_EQ(rows().back(), (Row{"質問と回答", "", "回答"}));

  const fs::path none = env.dir() / "none.md";
  // Neither a single # nor ### opens a question, so there is nothing to import and the call is
  // refused.
  core::write_file(none, "# only a title\n### and a sub-heading\n");
  EXPECT_EQ(faq::import_md(none.string()),
            json({{"ok", false}, {"path", none.string()}, {"message", "「## 」で始まる質問が見つかりませんでした"}}));
  // A file that cannot be read gives ok false instead of an exception, and a folder passed as the
  // file is reported the same way. Only the prefix is compared, which leaves the reason after it
  // free to vary.
  json missing = faq::import_md((env.dir() / "nope.md").string());
  EXPECT_EQ(missing["ok"], false);
  EXPECT_EQ(missing["message"].get<std::string>().rfind("読み込めません: ", 0), 0u);
  EXPECT_EQ(faq::import_md(env.dir().string())["message"].get<std::string>().rfind("読み込めません: ", 0), 0u);
}

TEST(FaqExchange, ADatabaseFailureLeavesNothingOfTheImport) {
  FaqEnv env;
  faq::save({{"question", "before"}});
  {
    // The trigger lets two inserts succeed and aborts the third. Finding only "before" afterwards
    // means those two were rolled back with it, so the import has to run as one transaction.
    core::sql::Db db = faq::connect();
    db.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON faq WHEN NEW.question = 'third' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  const fs::path file = env.dir() / "in.md";
  core::write_file(file, "## first\n## second\n## third\n");
  // A database error reaches the caller as an exception, unlike an unreadable file.
  EXPECT_THROW(faq::import_md(file.string()), std::exception);
  EXPECT_EQ(rows(), (std::vector<Row>{{"before", "", ""}}));
}

TEST(FaqExchange, ExportFailuresAndFilter) {
  FaqEnv env;
  const fs::path file = env.dir() / "x.md";
  EXPECT_EQ(faq::export_md(file.string()), json({{"ok", false}, {"message", "書き出す対象がありません"}}));
  faq::save({{"question", "a"}, {"category", "A"}});
  faq::save({{"question", "b"}, {"category", "B"}});
  // Export does not create missing parent folders, so this write fails.
  json r = faq::export_md((env.dir() / "no" / "such" / "folder.md").string());
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(r["message"].get<std::string>().rfind("書き出せません: ", 0), 0u);
  // The second argument is the search text and the third the category. The filter must govern the
  // file's contents as well as the count.
  EXPECT_EQ(faq::export_md(file.string(), "", "B")["count"], 1);
  EXPECT_EQ(core::read_file(file).find("## a"), std::string::npos);
}

TEST(FaqImportImages, RelativeImagesKeptWhenThisInstallationHasThem) {
  FaqEnv env;
  const fs::path theirs = env.dir() / "incoming";
  fs::create_directories(theirs / "img");
  fs::create_directories(env.dir() / "data" / "img");
  core::write_file(env.dir() / "data" / "img" / "01.png", PNG);
  // 01.png exists on both sides with different bytes: the reference is kept and goes on meaning
  // the local picture. 02.png exists only beside the incoming file and is embedded, while 03.png
  // exists nowhere and its reference stays as written.
  core::write_file(theirs / "img" / "01.png", "other");
  core::write_file(theirs / "img" / "02.png", PNG);
  core::write_file(theirs / "faq.md", "## q\n![a](img/01.png) ![b](./img/02.png) ![c](img/03.png)\n");
  faq::import_md((theirs / "faq.md").string());
  EXPECT_EQ(rows().at(0).answer,
            "![a](img/01.png) ![b](data:image/png;base64," + core::base64_encode(PNG) + ") ![c](img/03.png)");
}

TEST(FaqSeed, SeedFileChoice) {
  FaqEnv env;
  EXPECT_EQ(faq::seed_file(), std::nullopt);
  fs::create_directories(env.dir() / "_internal");
  core::write_file(env.dir() / "_internal" / "初期FAQ.md", "## q\n");
  EXPECT_EQ(faq::seed_file(), (env.dir() / "_internal" / "初期FAQ.md").string());
  // The file in the program folder now wins over the one in the bundle folder, which still exists.
  core::write_file(env.dir() / "初期FAQ.md", "## q\n");
  EXPECT_EQ(faq::seed_file(), (env.dir() / "初期FAQ.md").string());

  // Both seed files exist by now, so found is false only when the choice switches seeding off or
  // names a missing path. A blank choice goes back to the search, and the $ form is expanded from
  // the environment.
  struct Case {
    const char* choice;
    bool found;
  } cases[] = {{"なし", false}, {"無し", false},      {"none", false},
               {"None", false}, {" 0 ", false},       {"NONE", false},  // a path like any other, and no such file
               {" ", true},     {"$FAQ_T_SEED", true}};
  setenv("FAQ_T_SEED", (env.dir() / "初期FAQ.md").c_str(), 1);
  for (const auto& c : cases) {
    faq::SetupArgs a;
    a.seed_path = c.choice;
    faq::setup(a);
    EXPECT_EQ(faq::seed_file().has_value(), c.found) << c.choice;
  }
}

TEST(FaqSeed, SeedsOnceAndMarksTheStore) {
  FaqEnv env;
  // The seed is written in CP932 to show that it is decoded like an import and need not be UTF-8.
  core::write_file(env.dir() / "初期FAQ.md",
                   core::encode_cp932("# FAQ\n## 一つ目\n分類: 基本\n答え\n## 二つ目\n![x](img/none.png)\n"));
  EXPECT_EQ(faq::seed_if_new(), 2);
  EXPECT_EQ(rows(), (std::vector<Row>{{"一つ目", "基本", "答え"}, {"二つ目", "", "![x](img/none.png)"}}));
  EXPECT_NE(meta_seeded(), "(none)");
  EXPECT_EQ(env.log().back(), "[faq] 初期FAQを取り込みました（2件）: " + (env.dir() / "初期FAQ.md").string());

  json list = faq::list_items();
  faq::delete_items({list["items"][0]["id"], list["items"][1]["id"]});
  EXPECT_EQ(faq::seed_if_new(), 0);  // the mark outlives the entries
  EXPECT_EQ(faq::list_items()["total"], 0);
}

TEST(FaqSeed, EmptySeedStillMarksAndStoresWithEntriesAreLeftAlone) {
  FaqEnv env;
  // A seed without questions still counts as done: the mark is set with zero entries.
  core::write_file(env.dir() / "初期FAQ.md", "no headings here\n");
  EXPECT_EQ(faq::seed_if_new(), 0);
  EXPECT_NE(meta_seeded(), "(none)");
  EXPECT_EQ(env.log().back(), "[faq] 初期FAQを取り込みました（0件）: " + (env.dir() / "初期FAQ.md").string());

  use_fresh_database(env, "b");
  // An entry of the user's own, in a store without a mark, is enough to stop seeding, and no mark
  // is added then either.
  faq::save({{"question", "own"}});
  core::write_file(env.dir() / "初期FAQ.md", "## seeded\n");
  EXPECT_EQ(faq::seed_if_new(), 0);
  EXPECT_EQ(meta_seeded(), "(none)");
  EXPECT_EQ(rows(), (std::vector<Row>{{"own", "", ""}}));
}

TEST(FaqSeed, AFailedSeedingIsLoggedLeavesNoMarkAndIsTriedAgain) {
  FaqEnv env;
  core::write_file(env.dir() / "初期FAQ.md", "## a\n## b\n");
  {
    core::sql::Db db = faq::connect();
    // 'a' is inserted before 'b' is refused, so a total of 0 below proves that 'a' was rolled
    // back.
    db.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON faq WHEN NEW.question = 'b' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  // Seeding turns the database error into a log line and a 0, where import_md lets it through.
  EXPECT_EQ(faq::seed_if_new(), 0);
  EXPECT_EQ(env.log().back().rfind("[faq] 初期FAQを読めませんでした: ", 0), 0u);
  EXPECT_EQ(meta_seeded(), "(none)");
  EXPECT_EQ(faq::list_items()["total"], 0);
  {
    core::sql::Db db = faq::connect();
    db.exec("DROP TRIGGER refuse");
  }
  EXPECT_EQ(faq::seed_if_new(), 2);
}

TEST(FaqSeed, ShippedSeedFileParsesIntoCategorisedEntriesWithItsImage) {
  // Climbs two levels from the fixtures folder. A trailing slash in MIRULEN_FIXTURES would use up
  // one of them.
  const fs::path source = fs::path(MIRULEN_FIXTURES).parent_path().parent_path();
  const std::string text = faq::decode_bytes(core::read_file(source / "pages" / "data" / "internal" / "初期FAQ.md"));
  auto entries = faq::parse_md(text);
  ASSERT_GE(entries.size(), 10u);
  ASSERT_LE(entries.size(), 20u);
  bool table = false, list = false, sub = false;
  for (const auto& e : entries) {
    EXPECT_FALSE(e.category.empty()) << e.question;
    EXPECT_FALSE(e.answer.empty()) << e.question;
    if (e.answer.find("![") != std::string::npos) {
      // Assigned, not or-ed, so table, list and sub-heading are looked for together in the entry
      // with the image. If several entries had images, the last would decide.
      table = e.answer.find("|---|") != std::string::npos;
      list = e.answer.find("\n- ") != std::string::npos;
      sub = e.answer.find("\n### ") != std::string::npos;
      EXPECT_TRUE(fs::exists(source / "pages" / "data" / "dist" / "img" / "faq_levels.png"));
    }
  }
  EXPECT_TRUE(table && list && sub);
  // An edit to the seed that parses well but differs in spacing or order fails here. The title is
  // passed in because no FaqEnv supplies an app name.
  EXPECT_EQ(faq::to_md(entries, "FAQ（Mirulen）"), text) << "the seed is laid out as export writes it";
}

TEST(FaqImportImages, OnlyFilesInsideTheFolderAndWithinTheCapsAreTakenIn) {
  FaqEnv env;
  // Two levels deep, so that ../../private in the Markdown leads to the private folder under
  // env.dir().
  const fs::path theirs = env.dir() / "in" / "coming";
  fs::create_directories(theirs / "img");
  fs::create_directories(env.dir() / "private");
  core::write_file(env.dir() / "private" / "secret.png", PNG);
  core::write_file(theirs / "img" / "ok.png", PNG);
  // Both links lie inside the import folder by name and lead out of it, so the check has to look
  // at the resolved path.
  fs::create_symlink(env.dir() / "private" / "secret.png", theirs / "img" / "link.png");
  fs::create_directory_symlink(env.dir() / "private", theirs / "up");
  // Sparse files: sizes without the disk.
  auto sized = [&](const std::string& name, std::uintmax_t size) {
    // resize_file needs an existing file, hence the write first.
    core::write_file(theirs / name, PNG);
    fs::resize_file(theirs / name, size);
  };
  sized("huge.png", faq::IMAGE_MAX + 1);
  sized("big.png", faq::IMAGE_MAX);
  // 11 << 20 is 11 MiB, below the cap for one image, so these parts can only run into the cap for
  // the whole import.
  for (int i = 0; i < 6; ++i) sized("part" + std::to_string(i) + ".png", 11 << 20);
  core::write_file(
      theirs / "faq.md",
      "## outside\n![a](../../private/secret.png) ![b](img/link.png) ![c](up/secret.png) ![d](img/ok.png)\n"
      "## sizes\n![e](huge.png) ![f](big.png) ![g](big.png)\n"
      "## import\n![p](part0.png)\n## import2\n![p](part1.png)\n## import3\n![p](part2.png)\n"
      "## import4\n![p](part3.png)\n## import5\n![p](part4.png)\n");
  json r = faq::import_md((theirs / "faq.md").string());
  // Seven headings give seven entries, since a refused image does not hold back its entry. big.png
  // is listed for its second copy although the first was taken in.
  EXPECT_EQ(r["message"],
            "7件を追加しました／フォルダの外にある画像や大きすぎる画像は取り込みませんでした: "
            "../../private/secret.png、img/link.png、up/secret.png、huge.png、big.png、part4.png");
  const std::vector<Row> got = rows();
  EXPECT_EQ(got[0].answer,
            "![a](../../private/secret.png) ![b](img/link.png) ![c](up/secret.png) ![d](data:image/png;base64," +
                core::base64_encode(PNG) + ")");
  // One picture of the cap's size fits an answer once; the second copy would pass the cap.
  EXPECT_EQ(got[1].answer.rfind("![e](huge.png) ![f](data:image/png;base64,", 0), 0u);
  EXPECT_NE(got[1].answer.find(") ![g](big.png)"), std::string::npos);
  // 12 + 4 x 11 MiB fit the import's 64 MiB; the fifth part does not.
  EXPECT_EQ(got[5].answer.rfind("![p](data:", 0), 0u);
  EXPECT_EQ(got[6].answer, "![p](part4.png)");
}

TEST(FaqExchange, FilesOverTheSizeOrEntryCapAreRefusedWhole) {
  FaqEnv env;
  const fs::path big = env.dir() / "big.md";
  core::write_file(big, "## q\n");
  // One byte over the cap. The message rounds to one decimal and therefore shows 16.0MB against a
  // limit of 16MB.
  fs::resize_file(big, faq::FILE_MAX + 1);
  EXPECT_EQ(faq::import_md(big.string()),
            json({{"ok", false}, {"message", "読み込めません: ファイルが大きすぎます（16.0MB、上限 16MB）"}}));

  std::string many;
  // The <= makes one question too many: q0 to q5000 are 5001.
  for (size_t i = 0; i <= faq::ENTRIES_MAX; ++i) many += "## q" + std::to_string(i) + "\n";
  const fs::path file = env.dir() / "many.md";
  core::write_file(file, many);
  EXPECT_EQ(faq::import_md(file.string()),
            json({{"ok", false}, {"message", "読み込めません: 質問が多すぎます（上限 5000件）"}}));
  // Cuts off the last heading, leaving exactly 5000. All of them count as added, so the refused
  // attempt before had stored none.
  core::write_file(file, many.substr(0, many.rfind("## ")));
  EXPECT_EQ(faq::import_md(file.string())["added"], faq::ENTRIES_MAX);
  EXPECT_TRUE(rows().size() == faq::ENTRIES_MAX);
}
