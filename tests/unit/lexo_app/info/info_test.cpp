/*
 * Checks the program's reports about itself and its data, and its backup of the database. The
 * tests put files, cards and answers into the fixture's folder and compare the report with them;
 * several ask again after a change, which shows that the answer is worked out anew at each call.
 * One test replaces the clock to cross midnight, and another takes a backup while a second thread
 * keeps writing.
 */
#include "lexo_app/info/info.h"

#include "core/codec.h"
#include "core/paths.h"
#include "lexo_app/methods/api.h"
#include "lexo_app/settings/config.h"
#include "lexo_app/study/prefs.h"
#include "lexo_app/study/quiz_records.h"
#include "study_fixture.h"

#include <atomic>
#include <thread>

namespace lexo::testing {
namespace {

namespace fs = std::filesystem;
using Info = StudyTest;

// Looking a row up by its label keeps the tests independent of row order. An unknown label gives a
// JSON null, whose fields then compare unequal to the expected values.
json row_labelled(const json& about_result, const std::string& label) {
  for (const auto& r : about_result["rows"])
    if (r["label"] == label) return r;
  return nullptr;
}

TEST_F(Info, AboutTellsWhichPageAndSeedAreUsed) {
  Api api;
  fs::create_directories(dir.path() / "_internal");
  core::write_file(dir.path() / "_internal" / "lexo.html", "<html></html>");
  json a = about(api.registry(), col);
  EXPECT_EQ(a["app"], "Mirulen");
  EXPECT_EQ(a["frozen"], true);
  ASSERT_EQ(a["rows"].size(), 10u);
  EXPECT_EQ(a["rows"][0]["primary"], true);
  EXPECT_EQ(a["rows"][0]["note"], "lexo_app ＋ _internal（1フォルダ版）");
  // The first row alone is marked as primary.
  for (size_t i = 1; i < a["rows"].size(); ++i) EXPECT_EQ(a["rows"][i]["primary"], false);
  json page = row_labelled(a, "表示に使っている画面HTML");
  EXPECT_EQ(page["path"], (dir.path() / "_internal" / "lexo.html").string());
  EXPECT_EQ(page["note"], "プログラムに内蔵された版");
  json seed = row_labelled(a, "初期単語（まだ空のときだけ取り込みます）");
  EXPECT_EQ(seed["path"], "（見つかりません）");
  EXPECT_EQ(seed["exists"], false);
  EXPECT_EQ(row_labelled(a, "書き出し先")["exists"], true);  // created when asked for

  // The same Api is asked again after the files appear, so the choice of page is not fixed at
  // start. The page beside the program now wins although the one in _internal still exists.
  core::write_file(dir.path() / "lexo.html", "<html></html>");
  core::write_file(dir.path() / SEED_CSV, "登録NO,英単語\n");
  a = about(api.registry(), col);
  EXPECT_EQ(row_labelled(a, "表示に使っている画面HTML")["note"], "プログラムの隣にある版（内蔵版より優先されます）");
  EXPECT_EQ(row_labelled(a, "初期単語（まだ空のときだけ取り込みます）")["exists"], true);
}

TEST_F(Info, ManualIsDecodedOrReportedMissing) {
  json m = manual();
  EXPECT_EQ(
      m,
      json({{"ok", false},
            {"path", ""},
            {"message", "手引書（Mirulen_手引書.md）が見つかりません。\nこのアプリと同じフォルダに置いてください。"}}));
  const std::string text = "# 手引書\n\n①から始めます。\n";
  // The circled digit ① exists in CP932 but not in plain Shift_JIS, so it shows that the Windows
  // variant is used for decoding.
  core::write_file(dir.path() / MANUAL_NAME, core::encode_cp932(text));
  m = manual();
  EXPECT_EQ(m["ok"], true);
  EXPECT_EQ(m["text"], text);
  // The three leading bytes are the UTF-8 byte order mark, which must not appear in the text.
  core::write_file(dir.path() / MANUAL_NAME, "\xEF\xBB\xBF" + text);
  EXPECT_EQ(manual()["text"], text);
  // 0x81 cannot start a UTF-8 character, and 0xFF cannot follow it in CP932, so neither encoding
  // fits. Each bad byte becomes one replacement character and the rest stays readable.
  core::write_file(dir.path() / MANUAL_NAME, "ok \x81\xFF end");
  EXPECT_EQ(manual()["text"], "ok \uFFFD\uFFFD end");
}

TEST_F(Info, RecordStatusFreshAndAfterUse) {
  json s = data_status(col);
  std::vector<std::string> keys;
  for (const auto& [k, v] : s.items()) keys.push_back(k);
  // The keys are compared as a list, so their order counts as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"db", "total", "checked", "regs", "per_level_word", "no_level", "with_ex",
                                            "tests", "first", "last", "per_kind", "per_level", "today", "export_dir",
                                            "seed", "speak", "log"}));
  EXPECT_EQ(s["first"], "");
  EXPECT_EQ(s["per_kind"], json::object());
  EXPECT_EQ(s["per_level"], json::object());
  EXPECT_EQ(s["today"], 0);
  EXPECT_EQ(s["speak"], "en-US／速さ 0.9（ini のとおり）／助走 15 秒／声は自動");

  card("E1", 1, "a", "5", "ex");
  // A second branch under the same number, without a level: three cards then give two registration
  // numbers, and this one counts in no_level instead of per_level_word.
  card("E1", 2, "b", "");
  card("E2", 1, "c", "10");
  test_answer(col, "E1", 1, "単語", "忘れてた");
  test_answer(col, "E1", 1, "例文", "覚えていた");
  // An old record inserted last. It must become the first date, although two answers were stored
  // before it, and it counts in the total of three but not in today's two.
  record("E2", 1, "単語", "忘れてた", "2020-01-01 00:00:00");
  save_voice(col, "Alex");
  save_rate(col, 1.25);
  s = data_status(col);
  EXPECT_EQ(s["regs"], 2);
  EXPECT_EQ(s["per_level_word"], json({{"5", 1}, {"10", 1}}));
  EXPECT_EQ(s["no_level"], 1);
  EXPECT_EQ(s["with_ex"], 1);
  EXPECT_EQ(s["tests"], 3);
  EXPECT_EQ(s["first"], "2020-01-01 00:00:00");
  EXPECT_EQ(s["per_kind"], json({{"例文", 1}, {"単語", 2}}));
  EXPECT_EQ(s["per_level"], json({{"覚えていた", 1}, {"忘れてた", 2}}));
  EXPECT_EQ(s["today"], 2);
  // The text also tells where each value comes from: rate and voice were chosen on the screen,
  // while language and lead-in keep their earlier values.
  EXPECT_EQ(s["speak"], "en-US／速さ 1.25（画面で選んだ）／助走 15 秒／画面で選んだ声 Alex");
  EXPECT_FALSE(s["log"].empty());
}

// A window left open past midnight counts the new day's answers, not those of the day it started.
TEST_F(Info, TodaysAnswersFollowTheCollectionsClock) {
  std::time_t now = *core::parse_local("2026-03-10 23:59:00");
  StudySettings settings = default_settings(dir.path());
  // The lambda holds now by reference, so assigning to it later moves the clock of the collection
  // that is already open.
  settings.clock = [&now] { return now; };
  const Collection clocked(dir.path() / "lexo.db", settings);
  card("E1");
  test_answer(clocked, "E1", 1, "単語", "忘れてた");
  test_answer(clocked, "E1", 1, "単語", "思い出した");
  EXPECT_EQ(data_status(clocked)["today"], 2);
  now = *core::parse_local("2026-03-11 00:01:00");
  // Two minutes later the date is another one, so both earlier answers drop out of the count.
  EXPECT_EQ(data_status(clocked)["today"], 0);
  test_answer(clocked, "E1", 1, "例文", "覚えていた");
  EXPECT_EQ(data_status(clocked)["today"], 1);
}

TEST_F(Info, BackupNeedsADatabaseAndKeepsOnePerSecond) {
  // Before the first card there is nothing to copy, and the refusal does not create the backup
  // folder.
  EXPECT_EQ(backup(col), json({{"ok", false}, {"message", "まだ記録がありません"}}));
  EXPECT_FALSE(fs::exists(dir.path() / "backup"));
  card("E1");
  // Dating the database a day back makes the last check meaningful: the copy can match this time
  // only if it was carried over, not if it was stamped when the copy was made.
  fs::last_write_time(db_path(), fs::file_time_type::clock::now() - std::chrono::hours(24));
  json first, second;
  // A pair of calls can straddle the change of a second and get two names, so the pair is tried up
  // to three times.
  for (int attempt = 0; attempt < 3; ++attempt) {  // two calls that fall into one second
    first = backup(col);
    second = backup(col);
    if (first["path"] == second["path"]) break;
  }
  ASSERT_EQ(first["path"], second["path"]);
  EXPECT_EQ(second["message"], "控えを取りました: " + second["path"].get<std::string>());
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir.path() / "backup"))
    if (e.path() == fs::path(second["path"].get<std::string>())) files.push_back(e.path());
  EXPECT_EQ(files.size(), 1u);
  EXPECT_EQ(fs::last_write_time(files[0]), fs::last_write_time(db_path()));
}

TEST_F(Info, BackupWhileAnotherCallWritesIsConsistent) {
  card("E0");
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 1; !stop; ++i) {
      // A card and its record always arrive together.
      auto db = col.connect();
      // One transaction adds one card and one record, so any committed state has as many records
      // as W cards. A copy caught between the two inserts would show a difference.
      core::sql::Transaction tx(db, true);
      db.exec("INSERT INTO words(reg_no) VALUES('W" + std::to_string(i) + "')");
      db.exec("INSERT INTO tests(reg_no, done_at, result) VALUES('W" + std::to_string(i) + "', '2026-01-01', 'x')");
      tx.commit();
    }
  });
  // Gives the writer time to get going, so that the backup runs among its commits.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  json r = backup(col);
  // The thread is stopped and joined before the first ASSERT, because an ASSERT returns from the
  // test and destroying a joinable thread ends the process.
  stop = true;
  writer.join();
  ASSERT_EQ(r["ok"], true);
  core::sql::Db copy(r["path"].get<std::string>(), core::sql::Db::Mode::read_only);
  auto check = copy.prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check.step());
  EXPECT_EQ(check.text(0), "ok");
  // The subtracted card is E0, which has no record: after five rounds there are 6 - 1 = 5 cards
  // and 5 records.
  auto counts = copy.prepare("SELECT (SELECT COUNT(*) FROM words) - 1, (SELECT COUNT(*) FROM tests)");
  ASSERT_TRUE(counts.step());
  EXPECT_EQ(counts.integer(0), counts.integer(1));
}

TEST_F(Info, LogTailSplitsAtAnyBreakAndFilters) {
  // Holds CRLF, a lone CR and a lone LF, an empty line, a line of spaces and a byte that is not
  // UTF-8. Blank lines are dropped and the bad byte is replaced.
  core::write_file(log_path(), "one\r\ntwo\rthree\n\n  \r\nfour \xFF\nfive bridge\n");
  EXPECT_EQ(log_tail(40), (std::vector<std::string>{"one", "two", "three", "four \uFFFD", "five bridge"}));
  // The limit counts from the end of the log.
  EXPECT_EQ(log_tail(2), (std::vector<std::string>{"four \uFFFD", "five bridge"}));
  // The filter matches anywhere in a line and respects case, so the capital T below finds nothing.
  EXPECT_EQ(log_tail(40, "t"), (std::vector<std::string>{"two", "three"}));
  EXPECT_EQ(log_tail(40, "T"), std::vector<std::string>{});
  fs::remove(log_path());
  EXPECT_TRUE(log_tail(40).empty());
}

}  // namespace
}  // namespace lexo::testing
