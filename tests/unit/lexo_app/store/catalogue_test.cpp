// The list and the test selection answer from the catalogue kept in memory; the reference
// here reads everything afresh and filters it plainly. Random catalogues, random edits
// (through the methods and from a second connection) and random queries must give exactly
// the reference's text, key order included.
#include "../study_fixture.h"

#include "core/clock.h"
#include "core/json_value.h"
#include "core/paths.h"
#include "core/text.h"
#include "lexo_app/exchange/csv_import.h"
#include "lexo_app/exchange/word_csv.h"
#include "lexo_app/settings/config.h"
#include "lexo_app/store/cards.h"
#include "lexo_app/store/catalogue.h"
#include "lexo_app/store/records.h"
#include "lexo_app/study/card_view.h"
#include "lexo_app/study/editing.h"
#include "lexo_app/study/quiz_records.h"
#include "lexo_app/study/quiz_select.h"
#include "lexo_app/study/review_plan.h"
#include "lexo_app/study/words.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <tuple>

namespace lexo::testing {
namespace {

std::string dump(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

// A card's 忘れてた after a success earlier in the same kind, both kinds together, counted
// forwards over its own records.
int64_t reference_lapses(core::sql::Db& db, const Card& c) {
  auto st = db.prepare(
      "SELECT kind, result FROM tests WHERE reg_no = ? AND branch_no = ? "
      "ORDER BY kind, done_at, seq, COALESCE(uid, ''), id");
  st.bind_all(c.reg_no, c.branch_no);
  int64_t lapses = 0;
  std::string kind;
  bool known = false;
  while (st.step()) {
    if (st.text(0) != kind) known = false;
    kind = st.text(0);
    const std::string grade = st.text(1);
    if (grade == "忘れてた" && known) ++lapses;
    known = known || grade == "覚えていた" || grade == "思い出した";
  }
  return lapses;
}

// The plain computation: every card and every latest result read afresh, filtered in memory.
std::string reference_list(const Collection& col, const json& q, const json& only, const json& limit,
                           const json& level) {
  const int64_t max_rows = core::json_whole(limit, "limit");
  const std::string needle = core::to_lower(core::trim(core::json_text(q)));
  const std::string only_text = core::json_text(only);
  const LevelFilter level_filter(level);
  auto db = col.connect();
  const LatestResults latest = latest_results(db, col.settings().retention);
  json rows = json::array();
  bool cut = false;
  int64_t no = 0, total = 0;
  for (Card& c : load_cards(db)) {
    bool hit = needle.empty();
    for (const std::string* f : {&c.word, &c.pos, &c.ja, &c.en, &c.ex_en, &c.ex_ja, &c.note, &c.reg_no, &c.level})
      hit = hit || core::to_lower(*f).find(needle) != std::string::npos;
    if (!hit || !level_filter.keeps(c)) continue;
    if ((only_text == "checked" && !c.checked) || (only_text == "unchecked" && c.checked)) continue;
    const bool weak = reference_lapses(db, c) >= 4;
    if (only_text == "weak" && !weak) continue;
    ++total;
    if (max_rows > 0 && no == max_rows) {
      cut = true;
      continue;
    }
    const Latest* w = latest.find(c.reg_no, c.branch_no, "単語");
    const Latest* e = latest.find(c.reg_no, c.branch_no, "例文");
    json row = card_object(c);
    row["no"] = ++no;
    row["last_word"] = w ? w->result : "";
    row["last_ex"] = e ? e->result : "";
    row["weak"] = weak;
    rows.push_back(std::move(row));
  }
  return dump(json{{"rows", rows}, {"cut", cut}, {"limit", max_rows}, {"total", total}});
}

// In registration order or by fading recall; a random order is compared as a set.
json reference_test(const Collection& col, const json& kind, const json& order, const json& pick, const json& count,
                    const json& level) {
  const std::string kind_text = core::json_text(kind), pick_text = core::json_text(pick);
  const LevelFilter level_filter(level);
  const long long n = norm_count(count, col.settings().test_count);
  const core::CivilTime now = *core::parse_civil(core::now_s());
  auto db = col.connect();
  std::vector<std::pair<double, json>> rows;
  for (Card& c : load_cards(db)) {
    if (kind_text == "例文" && c.ex_ja.empty() && c.ex_en.empty()) continue;
    if (!level_filter.keeps(c)) continue;
    // One card's records on their own, not the grouped read of all of them.
    const std::optional<Latest> newest = newest_record(db, c.reg_no, c.branch_no, kind_text, col.settings().retention);
    const Latest* last = newest ? &*newest : nullptr;
    const MemoryState* m = last && last->memory ? &*last->memory : nullptr;
    if (pick_text == "覚えていた以外" && last && last->result == "覚えていた") continue;
    if (pick_text == "まだ出していない" && last) continue;
    if (pick_text == "復習" && !(m && m->due_day <= now.day)) continue;
    if (pick_text == "苦手" && reference_lapses(db, c) < 4) continue;
    json row = card_object(c);
    row["no"] = 0;  // numbered after the order is made
    row["last_result"] = last ? last->result : "";
    row["last_at"] = last ? core::first_chars(last->done_at, 16) : "";
    row["due_at"] = m ? core::civil_date(m->due_day) + " 00:00:00" : "";
    row["recall"] = m ? json(std::round(recall_at(*m, now) * 100) / 100) : json(nullptr);
    rows.emplace_back(m ? recall_at(*m, now) : 9.0, std::move(row));
  }
  if (order == "忘れそうな順")
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  json out = json::array();
  int64_t no = 0;
  for (auto& [recall, row] : rows) {
    if (n > 0 && no == n) break;
    row["no"] = ++no;
    out.push_back(std::move(row));
  }
  return json{{"ok", true}, {"kind", kind_text}, {"rows", out}, {"count", no}, {"level", core::json_text(level)}};
}

// One card key's memory state from its own records, as the reference for every reader of it.
std::optional<MemoryState> reference_memory(const Collection& col, core::sql::Db& db, const Card& c,
                                            const std::string& kind) {
  const auto newest = newest_record(db, c.reg_no, c.branch_no, kind, col.settings().retention);
  return newest ? newest->memory : std::nullopt;
}

// The due day and recall of one card as the detail shows them.
json reference_detail(const Collection& col, const Card& c) {
  const core::CivilTime now = *core::parse_civil(core::now_s());
  auto db = col.connect();
  json out = json::object();
  for (const auto& [kind, due_key, recall_key] :
       {std::tuple{"単語", "due_word", "recall_word"}, std::tuple{"例文", "due_ex", "recall_ex"}}) {
    const auto m = reference_memory(col, db, c, kind);
    out[due_key] = m ? core::civil_date(m->due_day) + " 00:00:00" : "";
    out[recall_key] = m ? json(std::round(recall_at(*m, now) * 100) / 100) : json(nullptr);
  }
  out["lapses"] = reference_lapses(db, c);
  out["weak"] = out["lapses"] >= 4;
  return out;
}

// Reviews due per day ahead, as the forecast counts them.
std::vector<int64_t> reference_forecast(const Collection& col, const std::string& kind) {
  const core::CivilTime now = *core::parse_civil(core::now_s());
  auto db = col.connect();
  std::vector<int64_t> due(15, 0);
  for (const std::string k : {"単語", "例文"}) {
    if (!kind.empty() && k != kind) continue;
    for (const Card& c : load_cards(db)) {
      if (k == "例文" && c.ex_ja.empty() && c.ex_en.empty()) continue;
      const auto m = reference_memory(col, db, c, k);
      const int64_t ahead = m ? std::max<int64_t>(0, m->due_day - now.day) : 99;
      if (ahead < 15) ++due[static_cast<size_t>(ahead)];
    }
  }
  return due;
}

// Rows by card key, without the running number a shuffle changes.
std::vector<std::string> unordered_rows(json rows) {
  std::vector<std::string> out;
  for (auto& r : rows) {
    r.erase("no");
    out.push_back(dump(r));
  }
  std::sort(out.begin(), out.end());
  return out;
}

class CatalogueTest : public StudyTest {
 protected:
  // A clock that stands still, so that the recall of both sides is read at one time.
  void SetUp() override { setenv("MIRULEN_NOW", "2026-12-10 12:00:00", 1); }
  void TearDown() override { unsetenv("MIRULEN_NOW"); }

  std::mt19937 rnd{20261215};
  template <class T>
  const T& any(const std::vector<T>& xs) {
    return xs[std::uniform_int_distribution<size_t>(0, xs.size() - 1)(rnd)];
  }
  int upto(int n) { return std::uniform_int_distribution<int>(0, n)(rnd); }
  int weak_lists = 0;  // lists of 苦手 words compared that had any

  const std::vector<std::string> words = {"river", "River", "ＲＩＶＥＲ", "川辺", "Straße", "borrow", "İstanbul", ""};
  const std::vector<std::string> levels = {"", "1", "3", "20"};
  const std::vector<std::string> grades = {"覚えていた", "思い出した", "初めて出会った", "忘れてた"};
  const std::vector<std::string> kinds = {"単語", "例文"};

  json form(int64_t id = 0) {
    const std::string reg = "E" + std::to_string(upto(60));
    return json{{"id", id},
                {"reg_no", reg},
                {"branch_no", upto(2)},
                {"level", any(levels)},
                {"word", any(words) + "x"},
                {"pos", any(words)},
                {"ja", any(words)},
                {"en", any(words)},
                {"ex_en", upto(1) ? any(words) : ""},
                {"ex_ja", ""},
                {"note", any(words)}};
  }

  std::vector<Card> cards() {
    auto db = col.connect();
    return load_cards(db);
  }

  void random_edit() {
    const auto all = cards();
    switch (upto(9)) {
      case 0: save_word(col, form()); break;
      case 1:
        if (!all.empty()) save_word(col, form(any(all).id));
        break;
      case 2:
        if (!all.empty()) delete_words(col, json::array({any(all).id}));
        break;
      case 3:
      case 4:
        if (!all.empty()) {
          const Card& c = any(all);
          test_answer(col, c.reg_no, c.branch_no, any(kinds), any(grades));
        }
        break;
      case 5:
        if (!all.empty()) {
          const Card& c = any(all);
          test_undo(col, c.reg_no, c.branch_no, any(kinds));
        }
        break;
      case 6: {
        std::vector<core::csv::Row> rows = {{CSV_COLS.begin(), CSV_COLS.end()}};
        for (int i = 0; i < 3; ++i)
          rows.push_back({"E" + std::to_string(upto(60)), "1", any(levels), any(words) + "i", "", any(words), "",
                          any(words), "", ""});
        write_excel_csv(dir.path() / "in.csv", rows);
        import_csv(col, (dir.path() / "in.csv").string(), upto(1) == 1);
        break;
      }
      case 7:
        if (!all.empty()) toggle_check(col, any(all).id, upto(1) == 1);
        break;
      case 8:
        // A run of answers on one of the first cards, so that some gather the lapses of a 苦手 word.
        if (!all.empty()) {
          const Card& c = all[static_cast<size_t>(upto(std::min<int>(2, static_cast<int>(all.size()) - 1)))];
          for (int i = 0; i < 6; ++i)
            test_answer(col, c.reg_no, c.branch_no, any(kinds), upto(1) ? "忘れてた" : any(grades));
          if (upto(1)) test_undo(col, c.reg_no, c.branch_no, any(kinds));
        }
        break;
      default: {
        // Another connection, as lexo_cli beside the window would write.
        core::sql::Db other(db_path().string());
        if (!all.empty()) {
          const Card& c = any(all);
          auto st = other.prepare(
              "INSERT INTO tests(reg_no, branch_no, kind, done_at, result, seq) VALUES(?, ?, ?, ?, ?, 1)");
          st.bind_all(c.reg_no, c.branch_no, any(kinds), "2026-12-0" + std::to_string(1 + upto(8)) + " 10:00:00",
                      any(grades))
              .run();
          auto up = other.prepare("UPDATE words SET ja = ? WHERE id = ?");
          up.bind_all(any(words), c.id).run();
        }
      }
    }
  }

  void compare_random_queries() {
    const std::vector<json> needles = {"", "river", "ＲＩＶＥＲ", " RIVER ", "川", "e1", "ss", "i̇", "zz"};
    const std::vector<json> onlies = {"", "checked", "unchecked", "weak"};
    const std::vector<json> limits = {0, 1, 3, 100, -1};
    const std::vector<json> level_filters = {"", "3", "未設定", "25", " 20 "};
    for (int i = 0; i < 6; ++i) {
      const json q = any(needles), only = any(onlies), limit = any(limits), level = any(level_filters);
      const std::string listed = list_words_text(col, q, only, limit, level);
      ASSERT_EQ(listed, reference_list(col, q, only, limit, level)) << q << " " << only << " " << limit << " " << level;
      if (only == "weak" && !json::parse(listed)["rows"].empty()) ++weak_lists;
    }
    const std::vector<json> picks = {"ぜんぶ", "覚えていた以外", "まだ出していない", "復習", "苦手"};
    const std::vector<json> orders = {"登録No順", "忘れそうな順"};
    const std::vector<json> counts = {0, 2, "", "5"};
    const std::vector<json> test_kinds = {"単語", "例文", "その他"};
    for (int i = 0; i < 4; ++i) {
      const json kind = any(test_kinds), pick = any(picks), count = any(counts), level = any(level_filters);
      const json order = any(orders);
      const json expected = reference_test(col, kind, order, pick, count, level);
      ASSERT_EQ(test_start_text(col, kind, order, pick, count, level), dump(expected))
          << kind << order << pick << count;
      const json shuffled = json::parse(test_start_text(col, kind, "ランダム", pick, 0, level));
      ASSERT_EQ(unordered_rows(shuffled["rows"]),
                unordered_rows(reference_test(col, kind, "登録No順", pick, 0, level)["rows"]));
    }
    // The states one card or all of them need, made in between the answers and edits above.
    const auto all = cards();
    if (!all.empty() && upto(1)) {
      const Card& c = any(all);
      const json detail = word_detail(col, c.id)["row"];
      const json expected = reference_detail(col, c);
      for (const auto& [key, value] : expected.items()) ASSERT_EQ(detail[key], value) << key << " " << c.reg_no;
    }
    if (upto(2) == 0) {
      const std::string kind = any(std::vector<std::string>{"", "単語", "例文"});
      const json forecast = review_forecast(col, kind);
      std::vector<int64_t> counted;
      for (const json& d : forecast["days"]) counted.push_back(d["c"].get<int64_t>());
      ASSERT_EQ(counted, reference_forecast(col, kind)) << kind;
    }
  }
};

TEST_F(CatalogueTest, AnswersExactlyAsTheFreshReadAfterRandomEdits) {
  for (int i = 0; i < 30; ++i) save_word(col, form());
  for (int round = 0; round < 60; ++round) {
    for (int k = upto(3); k >= 0; --k) random_edit();
    compare_random_queries();
  }
  EXPECT_GT(weak_lists, 0);
}

TEST_F(CatalogueTest, AWriteBetweenTheLoadAndTheMemoryStatesIsReadAgainWhole) {
  card("A1", 1, "river");
  record("A1", 1, "単語", "忘れてた", "2026-12-01 10:00:00");
  ASSERT_EQ(list_words(col, "", "", 0, "")["rows"][0]["last_word"], "忘れてた");  // loaded, no states made
  int runs = 0;
  const auto [result, due] = read_catalogue(col, [&](const CatalogueView& view) {
    if (++runs == 1) record("A1", 1, "単語", "覚えていた", "2026-12-09 10:00:00");  // after the load
    view.make_memory();
    const Latest* last = view.latest.find("A1", 1, "単語");
    return std::pair{last->result, last->memory->due_day};
  });
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(result, "覚えていた");
  auto db = col.connect();
  EXPECT_EQ(due, reference_memory(col, db, cards()[0], "単語")->due_day);
}

TEST_F(CatalogueTest, AReplacedOrRemovedDatabaseIsNeverAnsweredFromMemory) {
  card("A1", 1, "river");
  ASSERT_EQ(list_words(col, "", "", 0, "")["rows"].size(), 1u);

  // Replaced by another file: the new file's cards.
  const auto path = db_path();
  {
    core::sql::Db other((dir.path() / "other.db").string());
    other.exec("CREATE TABLE x(a)");
  }
  std::filesystem::rename(dir.path() / "other.db", path);
  EXPECT_EQ(list_words(col, "", "", 0, "")["rows"].size(), 0u);

  // Overwritten in place by something that is not a database: the call fails.
  card("A2", 1, "river");
  ASSERT_EQ(list_words(col, "", "", 0, "")["rows"].size(), 1u);
  core::write_file(path, std::string(8192, 'x'));
  EXPECT_THROW(list_words(col, "", "", 0, ""), std::exception);

  // Removed: a fresh, empty database as for any first call.
  std::filesystem::remove(path);
  EXPECT_EQ(list_words(col, "", "", 0, "")["rows"].size(), 0u);
}

// Two collections in one process: each has its own database and catalogue, neither sees the
// other's writes, and both stay right while their writes interleave.
TEST(Collections, TwoInOneProcessKeepToThemselves) {
  test_support::TempDir a_dir, b_dir;
  // A second between answers: the answers of one second are ordered by their random uids.
  std::time_t now = *core::parse_local("2026-05-01 09:00:00");
  const auto ticking = [&](const test_support::TempDir& dir) {
    StudySettings s = default_settings(dir.path());
    s.clock = [&now] { return now++; };
    return s;
  };
  Collection a(a_dir.path() / "lexo.db", ticking(a_dir));
  Collection b(b_dir.path() / "lexo.db", ticking(b_dir));
  const auto words = [](const Collection& c) {
    std::vector<std::string> out;
    const json list = list_words(c, "", "", 0, "");
    for (const auto& r : list["rows"])
      out.push_back(r["word"].get<std::string>() + "/" + r["last_word"].get<std::string>());
    return out;
  };
  const auto card = [](const std::string& word) {
    return json{{"id", 0}, {"reg_no", "E0001"}, {"branch_no", 1}, {"word", word}, {"ja", word}};
  };
  ASSERT_TRUE(save_word(a, card("apple"))["ok"]);
  EXPECT_EQ(words(a), std::vector<std::string>{"apple/"});
  EXPECT_EQ(words(b), std::vector<std::string>{});
  ASSERT_TRUE(save_word(b, card("river"))["ok"]);

  struct Step {
    const Collection& in;
    const char* grade;  // nullptr takes the newest back
    std::vector<std::string> a_list, b_list;
    int64_t a_records, b_records;
  };
  const Step steps[] = {
      {a, "覚えていた", {"apple/覚えていた"}, {"river/"}, 1, 0},
      {b, "忘れてた", {"apple/覚えていた"}, {"river/忘れてた"}, 1, 1},
      {a, nullptr, {"apple/"}, {"river/忘れてた"}, 0, 1},
      {b, "思い出した", {"apple/"}, {"river/思い出した"}, 0, 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.grade ? s.grade : "undo");
    if (s.grade)
      ASSERT_TRUE(test_answer(s.in, "E0001", 1, KIND_WORD, s.grade)["ok"]);
    else
      ASSERT_TRUE(test_undo(s.in, "E0001", 1, KIND_WORD)["ok"]);
    EXPECT_EQ(words(a), s.a_list);
    EXPECT_EQ(words(b), s.b_list);
    EXPECT_EQ(test_log(a, "", "", "", 0)["total"], s.a_records);
    EXPECT_EQ(test_log(b, "", "", "", 0)["total"], s.b_records);
  }
}

// Each collection dates its writes and counts its reviews by its own clock: two machines'
// collections in one process may stand on different days.
TEST(Collections, EachKeepsItsOwnClock) {
  test_support::TempDir a_dir, b_dir;
  StudySettings a_settings = default_settings(a_dir.path()), b_settings = default_settings(b_dir.path());
  a_settings.clock = [] { return *core::parse_local("2026-03-01 09:00:00"); };
  b_settings.clock = [] { return *core::parse_local("2026-04-15 21:30:00"); };
  Collection a(a_dir.path() / "lexo.db", a_settings), b(b_dir.path() / "lexo.db", b_settings);
  for (const Collection* c : {&a, &b}) {
    ASSERT_TRUE(
        save_word(*c, json{{"id", 0}, {"reg_no", "E0001"}, {"branch_no", 1}, {"word", "w"}, {"ja", "w"}})["ok"]);
    ASSERT_TRUE(test_answer(*c, "E0001", 1, KIND_WORD, "覚えていた")["ok"]);
  }
  EXPECT_EQ(test_log(a, "", "", "", 0)["rows"][0]["done_at"], "2026-03-01 09:00:00");
  EXPECT_EQ(test_log(b, "", "", "", 0)["rows"][0]["done_at"], "2026-04-15 21:30:00");
  EXPECT_EQ(review_forecast(a, KIND_WORD)["days"][0]["d"], "2026-03-01");
  EXPECT_EQ(review_forecast(b, KIND_WORD)["days"][0]["d"], "2026-04-15");
}

}  // namespace
}  // namespace lexo::testing
