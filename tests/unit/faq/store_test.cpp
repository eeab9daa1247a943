/*
 * Checks the configuration and the stored entries: setup, listing and searching, saving, deleting,
 * moving and the copy text. Each test builds a FaqEnv for a database of its own, fills it through
 * save, and reads it back through list_items. Some open the database directly to look at the
 * schema or to force states that the API does not produce. Refusals come back as JSON with ok
 * false, while malformed ids given to save or delete_items and an unopenable database throw.
 */
#include "faq/store.h"

#include "core/clock.h"
#include "core/paths.h"
#include "faq_env.h"

#include <gtest/gtest.h>

#include <thread>

using faq::json;

namespace {

// Leaves id and sort to the store, so entries list in the order they were added. A refused save is
// reported with its JSON.
long long add(const std::string& q, const std::string& answer = "", const std::string& category = "") {
  json r = faq::save({{"question", q}, {"answer", answer}, {"category", category}});
  EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
  return r["id"].get<long long>();
}

std::vector<std::string> questions(const json& list) {
  std::vector<std::string> out;
  for (const auto& e : list["items"]) out.push_back(e["question"]);
  return out;
}

// Pairs come in listed order, so one comparison checks both the order and the sort numbers.
std::vector<std::pair<long long, long long>> id_sorts() {
  std::vector<std::pair<long long, long long>> out;
  const json list = faq::list_items();
  for (const auto& e : list["items"]) out.emplace_back(e["id"], e["sort"]);
  return out;
}

// Checks the shape only, as in 2024-05-01T09:30:00: 19 characters with the separators in place,
// digits unchecked. The length test comes first and keeps the indexes in range.
bool iso_t_form(const std::string& s) {
  if (s.size() != 19 || s[10] != 'T') return false;
  for (size_t i : {4u, 7u})
    if (s[i] != '-') return false;
  for (size_t i : {13u, 16u})
    if (s[i] != ':') return false;
  return true;
}

}  // namespace

TEST(FaqSetup, EmptyArgumentsKeepEarlierValuesAndSeedPathHasItsOwnRule) {
  FaqEnv env;
  faq::SetupArgs a;
  a.app = "";
  a.seed_path = "なし";
  json r = faq::setup(a);
  EXPECT_EQ(r["app"], "Mirulen");
  EXPECT_EQ(r["version"], "1.7.11");
  EXPECT_EQ(r["db"], (env.dir() / "data" / "lexo.db").string());
  EXPECT_EQ(r["image_dir"], (env.dir() / "data").string());
  EXPECT_EQ(r["ui"], "");
  EXPECT_EQ(faq::config().seed_path, "なし");

  a.seed_path = "";  // keeps
  faq::setup(a);
  EXPECT_EQ(faq::config().seed_path, "なし");
  a.seed_path = " ";  // blanks: back to the search
  faq::setup(a);
  EXPECT_EQ(faq::config().seed_path, " ");
  a.seed_path = "なし";
  faq::setup(a);
  // This reset empties the optional, not the configuration. Absent and empty differ for seed_path:
  // empty keeps the earlier value, absent clears it.
  a.seed_path.reset();  // absent: back to the search as well
  faq::setup(a);
  EXPECT_EQ(faq::config().seed_path, "");
}

TEST(FaqSetup, TableNameMustBeAPlainIdentifier) {
  FaqEnv env;
  // SQL cannot bind a table name as a parameter, so the name becomes part of the statement text
  // and has to be a plain ASCII identifier.
  for (const char* bad : {"faq; DROP TABLE words", "1faq", "faq-x", "\"faq\"", "faq x", "表"}) {
    faq::SetupArgs a;
    a.table = bad;
    // A valid value next to the bad one: if setup stored app before checking the table, config()
    // would now say Other.
    a.app = "Other";
    EXPECT_THROW(faq::setup(a), std::invalid_argument) << bad;
    EXPECT_EQ(faq::config().app, "Mirulen") << "a refused setup changes nothing";
  }
  faq::SetupArgs ok;
  ok.table = "_Faq2";
  faq::setup(ok);
  add("q");
  core::sql::Db db(faq::db_file());
  // The double underscore in ix__Faq2_sort comes from the prefix ix_ meeting a table name that
  // itself starts with an underscore.
  auto st = db.prepare("SELECT name FROM sqlite_master WHERE name IN ('_Faq2', 'ix__Faq2_sort', '_Faq2_meta')");
  int n = 0;
  while (st.step()) ++n;
  EXPECT_EQ(n, 3);
}

TEST(FaqSetup, DefaultDatabaseAndImageBaseAndUiSearchOrder) {
  FaqEnv env;
  // Needed to drop the db_path set by FaqEnv, which an empty argument would keep. The database
  // then defaults to faq.db in the program folder, and the image base to the folder of the
  // database.
  faq::reset();
  faq::SetupArgs a;
  a.here = env.dir().string();
  a.bundle = (env.dir() / "_internal").string();
  faq::setup(a);
  EXPECT_EQ(faq::db_file(), (env.dir() / "faq.db").string());
  EXPECT_EQ(faq::image_base(), env.dir().string());

  std::filesystem::create_directories(env.dir() / "_internal");
  core::write_file(env.dir() / "_internal" / "faq_ui.html", "inner");
  EXPECT_EQ(faq::ui_file(), (env.dir() / "_internal" / "faq_ui.html").string());
  // Written second on purpose: the program folder wins over the bundle folder while both files
  // exist.
  core::write_file(env.dir() / "faq_ui.html", "beside");
  EXPECT_EQ(faq::ui_file(), (env.dir() / "faq_ui.html").string());

  setenv("FAQ_TEST_IMG", (env.dir() / "pics").c_str(), 1);
  a.image_dir = "  $FAQ_TEST_IMG  ";
  faq::setup(a);
  EXPECT_EQ(faq::image_base(), (env.dir() / "pics").string());
}

TEST(FaqList, SearchUsesLikeWildcardsAndBoundParameters) {
  FaqEnv env;
  add("料金は50円", "", "お金");
  add("150 words", "abc");
  add("ABC song", "", "music");
  add("it's \\ fine", "'; DROP TABLE faq; --");
  add("other");

  // Search text keeps its LIKE meaning: the underscore in a_c stands for one character, and a
  // backslash is an ordinary one. "150 words" is found through its answer, abc. Ideographic spaces
  // around the text are trimmed.
  struct Case {
    const char* q;
    std::vector<std::string> hits;
  } cases[] = {
      {"50%", {"料金は50円", "150 words"}},
      {"a_c", {"150 words", "ABC song"}},
      {"abc", {"150 words", "ABC song"}},  // ASCII letters ignore case
      {"お金", {"料金は50円"}},            // category column is searched too
      {"'; DROP TABLE faq; --", {"it's \\ fine"}},
      {"it's \\", {"it's \\ fine"}},
      {"\u3000other\u3000", {"other"}},
      {"", {"料金は50円", "150 words", "ABC song", "it's \\ fine", "other"}},
  };
  for (const auto& c : cases) {
    json r = faq::list_items(c.q);
    EXPECT_EQ(questions(r), c.hits) << c.q;
    EXPECT_EQ(r["hit"], c.hits.size());
    // total ignores the search, and staying at 5 also shows that the text with DROP TABLE ran as
    // data.
    EXPECT_EQ(r["total"], 5);
  }
}

TEST(FaqList, CategoryFilterIsExactAndCategoriesCoverTheWholeTable) {
  FaqEnv env;
  add("q1", "", "使い方");
  add("q2", "", "Music");
  add("q3", "", "music");
  add("q4");
  json r = faq::list_items("", "music");
  EXPECT_EQ(questions(r), (std::vector<std::string>{"q3"}));
  // Upper case sorts before lower case, with Japanese last. The empty category of q4 is left out,
  // and the filter does not narrow this list.
  EXPECT_EQ(r["categories"], json({"Music", "music", "使い方"}));
  EXPECT_EQ(r["total"], 4);
  EXPECT_EQ(r["hit"], 1);
  EXPECT_EQ(r["app"], "Mirulen");
  EXPECT_EQ(r["image_base"], (env.dir() / "data").string());
  std::vector<std::string> keys;
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  // The keys are compared in the order they were inserted, so faq::json has to be an ordered type;
  // nlohmann's default object would sort them.
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "items", "categories", "total", "hit", "app", "image_base"}));
  EXPECT_EQ(questions(faq::list_items("q", "使い方")), (std::vector<std::string>{"q1"}));
}

TEST(FaqSave, NewEntriesTakeTheNextSortAndTheTForm) {
  FaqEnv env;
  for (int i = 1; i <= 5; ++i) add("q" + std::to_string(i));
  EXPECT_EQ(id_sorts().front().second, 1);
  auto rows = id_sorts();
  // Leaves sorts 1, 4 and 5. The next entry must get 6, the highest plus one, and not 4, the row
  // count plus one.
  faq::delete_items({rows[1].first, rows[2].first});
  long long id = add("q6");
  json e = faq::list_items("q6")["items"][0];
  EXPECT_EQ(e["id"], id);
  EXPECT_EQ(e["sort"], 6);
  EXPECT_TRUE(iso_t_form(e["created_at"])) << e["created_at"];
  EXPECT_EQ(e["created_at"], e["updated_at"]);

  // The host's own rows in the same database keep the blank form.
  core::sql::Db db(faq::db_file());
  db.exec("CREATE TABLE words (created_at TEXT)");
  db.prepare("INSERT INTO words VALUES (?)").bind_all(core::now_s()).run();
  auto st = db.prepare("SELECT created_at FROM words");
  st.step();
  EXPECT_EQ(st.text(0)[10], ' ');
}

TEST(FaqSave, RewriteTrimsKeepsSortAndIgnoresDeletedIds) {
  FaqEnv env;
  long long a = add("first");
  long long b = add("second");
  json r = faq::save({{"id", b}, {"question", "\u3000 changed \n"}, {"answer", " A "}, {"category", "c"}});
  EXPECT_EQ(r, json({{"ok", true}, {"id", b}, {"message", "書き換えました"}}));
  json e = faq::list_items("changed")["items"][0];
  EXPECT_EQ(e["answer"], "A");
  EXPECT_EQ(e["sort"], 2);

  faq::delete_items({a});
  json before = faq::list_items();
  // Rewriting an id that is gone still reports success, and the id is echoed in the type it was
  // given, here a string. The unchanged list shows that nothing was inserted.
  r = faq::save({{"id", std::to_string(a)}, {"question", "ghost"}});
  EXPECT_EQ(r["message"], "書き換えました");
  EXPECT_EQ(r["id"], std::to_string(a));
  EXPECT_EQ(faq::list_items(), before);

  EXPECT_EQ(faq::save({{"question", " \u3000 "}}), json({{"ok", false}, {"message", "質問を書いてください"}}));
  EXPECT_EQ(faq::save(nullptr)["message"], "質問を書いてください");
  // Text and fractions are refused as ids by an exception, while 0 and an empty string mean a new
  // entry.
  EXPECT_THROW(faq::save({{"id", "abc"}, {"question", "x"}}), std::invalid_argument);
  EXPECT_THROW(faq::save({{"id", 2.5}, {"question", "x"}}), std::invalid_argument);
  EXPECT_EQ(faq::save({{"id", 0}, {"question", "zero is new"}})["message"], "登録しました");
  EXPECT_EQ(faq::save({{"id", ""}, {"question", "empty is new"}})["message"], "登録しました");

  auto log = env.log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "[faq] 登録しました: first");
}

TEST(FaqSave, LongQuestionLogsFortyCharactersAndAFailingLogIsSwallowed) {
  FaqEnv env;
  std::string q;
  for (int i = 0; i < 50; ++i) q += "あ";
  add(q);
  // Each あ takes three bytes in UTF-8, so forty characters are 120 bytes and the cut never splits
  // one.
  EXPECT_EQ(env.log().back(), "[faq] 登録しました: " + q.substr(0, 40 * 3));
  faq::SetupArgs a;
  a.log = [](std::string_view) { throw std::runtime_error("disk full"); };
  faq::setup(a);
  EXPECT_EQ(faq::save({{"question", "still saved"}})["ok"], true);
}

TEST(FaqSave, ConcurrentSavesNeverShareASortNumber) {
  FaqEnv env;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 15; ++i) faq::save({{"question", "t" + std::to_string(t) + "-" + std::to_string(i)}});
    });
  for (auto& th : threads) th.join();
  auto rows = id_sorts();
  ASSERT_EQ(rows.size(), 60u);
  // If two saves read the same highest number before either wrote, one number would repeat and
  // another be missing. The 60 saves must give 1 to 60 without a gap.
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].second, static_cast<long long>(i) + 1);
}

TEST(FaqDelete, CountsTheIdsGivenAndRefusesBadInput) {
  FaqEnv env;
  long long a = add("a");
  add("b");
  // The unknown 999 and the repeated id are counted too: the answer is 3 although a single row
  // goes. Numbers and numeric strings may be mixed.
  json r = faq::delete_items({a, "999", a});
  EXPECT_EQ(r, json({{"ok", true}, {"count", 3}, {"message", "3件を消しました"}}));
  EXPECT_EQ(env.log().back(), "[faq] 削除: 3件");
  EXPECT_EQ(faq::list_items()["total"], 1);
  EXPECT_EQ(faq::delete_items(json::array()), json({{"ok", false}, {"message", "選ばれていません"}}));
  EXPECT_EQ(faq::delete_items(nullptr)["message"], "選ばれていません");
  EXPECT_THROW(faq::delete_items({"1 OR 1=1"}), std::invalid_argument);
  EXPECT_EQ(faq::list_items()["total"], 1);
}

TEST(FaqMove, SwapsAndRenumbersTheWholeTable) {
  FaqEnv env;
  long long a = add("a");
  long long b = add("b");
  long long c = add("c");
  const json refused = {{"ok", false}};
  // Only the sign of the step matters, so -5 means one place up, which the first entry cannot do.
  EXPECT_EQ(faq::move(a, -5), refused);
  EXPECT_EQ(faq::move(c, 1), refused);
  EXPECT_EQ(faq::move(999, 1), refused);
  // Unlike save and delete_items, move answers an unusable id or direction with ok false and does
  // not throw.
  EXPECT_EQ(faq::move("x", 1), refused);
  EXPECT_EQ(faq::move(a, "down"), refused);
  EXPECT_EQ(faq::move(a, nullptr), refused);

  EXPECT_EQ(faq::move(a, 0), json({{"ok", true}}));  // zero counts as one place down
  EXPECT_EQ(questions(faq::list_items()), (std::vector<std::string>{"b", "a", "c"}));
  // Again one place only: b, a, c becomes b, c, a despite the -3.
  EXPECT_EQ(faq::move(std::to_string(c), -3), json({{"ok", true}}));
  EXPECT_EQ(questions(faq::list_items()), (std::vector<std::string>{"b", "c", "a"}));

  // Ties and gaps are renumbered 1..n after the swap.
  core::sql::Db db(faq::db_file());
  db.prepare("UPDATE faq SET sort = ? WHERE id = ?").bind_all(1, static_cast<int64_t>(a)).run();
  db.prepare("UPDATE faq SET sort = ? WHERE id = ?").bind_all(1, static_cast<int64_t>(b)).run();
  db.prepare("UPDATE faq SET sort = ? WHERE id = ?").bind_all(5, static_cast<int64_t>(c)).run();
  // Order now: a(1), b(1), c(5); moving c up swaps it with b.
  EXPECT_EQ(faq::move(c, -1)["ok"], true);
  EXPECT_EQ(id_sorts(), (std::vector<std::pair<long long, long long>>{{a, 1}, {c, 2}, {b, 3}}));
}

TEST(FaqText, CopyTextOfTheVisibleEntries) {
  FaqEnv env;
  EXPECT_EQ(faq::to_text(), json({{"ok", true}, {"text", "FAQ（0件）\n"}}));
  add("使い方は？", "行1\n\n行2", "基本");
  add("空の回答");
  add("other", "x", "別");
  EXPECT_EQ(faq::to_text()["text"],
            "FAQ（3件）\n\n1. 使い方は？  ［基本］\n行1\n\n行2\n\n2. 空の回答\n（回答はまだありません）\n\n"
            "3. other  ［別］\nx\n");
  // Count and numbering follow the filter: the entry listed as 3 above is 1 here.
  EXPECT_EQ(faq::to_text("", "別")["text"], "FAQ（1件）\n\n1. other  ［別］\nx\n");
}

TEST(FaqStore, UnopenableDatabaseFailsTheCall) {
  FaqEnv env;
  // A plain file stands where the database folder would have to be, so opening fails even for
  // root.
  core::write_file(env.dir() / "blocker", "a file, not a folder");
  faq::SetupArgs a;
  a.db_path = (env.dir() / "blocker" / "x.db").string();
  faq::setup(a);
  EXPECT_ANY_THROW(faq::list_items());
  EXPECT_ANY_THROW(faq::save({{"question", "q"}}));
}
