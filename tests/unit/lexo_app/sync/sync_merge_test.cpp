// Several collections in one process, each with its own copy of a shared sync folder, edited at
// random through the program's own calls on clocks that disagree by up to half a day; the files each
// writes reach the others in random order, repeated, late, cut short, beside conflict copies
// and half-written temporary files. At the end every collection must equal every other and a
// plain merge, written here from the files' changes alone, of everything any of them did.
#include "support.h"
#include "sync/sync_machines.h"

#include "lexo_app/exchange/csv_import.h"
#include "lexo_app/store/collection.h"
#include "lexo_app/store/db.h"
#include "lexo_app/study/editing.h"
#include "lexo_app/study/quiz_records.h"
#include "lexo_app/study/today_plan.h"
#include "lexo_app/study/words.h"
#include "lexo_app/sync/journal_file.h"
#include "lexo_app/sync/sync_folder.h"
#include "lexo_app/sync/sync_round.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <set>

namespace lexo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ProgramDir;

const std::vector<std::string> GRADES = {"覚えていた", "思い出した", "初めて出会った", "忘れてた"};

using Machine = testing::SyncMachine;

// Each column of each row, id left out (it is this machine's own), by identity.
std::vector<json> table_rows(const Collection& c, const std::string& table) {
  auto db = c.connect();
  std::vector<json> rows;
  for (auto st = db.prepare("SELECT * FROM " + table + " ORDER BY uid"); st.step();) {
    json row = json::object();
    for (int i = 0; i < st.columns(); ++i) {
      if (st.name(i) == "id") continue;
      switch (st.type(i)) {
        case SQLITE_NULL: row[st.name(i)] = nullptr; break;
        case SQLITE_INTEGER: row[st.name(i)] = st.integer(i); break;
        case SQLITE_FLOAT: row[st.name(i)] = st.real(i); break;
        default: row[st.name(i)] = st.text(i);
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The rows that differ, by identity: empty when the tables are equal.
std::string differences(const std::vector<json>& actual, const std::vector<json>& expected) {
  std::map<std::string, json> a, e;
  for (const json& r : actual) a[r["uid"]] = r;
  for (const json& r : expected) e[r["uid"]] = r;
  std::string out;
  for (const auto& [uid, row] : a)
    if (!e.count(uid))
      out += "extra " + row.dump() + "\n";
    else if (e[uid] != row)
      out += "differs " + row.dump() + " expected " + e[uid].dump() + "\n";
  for (const auto& [uid, row] : e)
    if (!a.count(uid)) out += "missing " + row.dump() + "\n";
  return out;
}

// The merge as plainly as it can be said: each column's newest value wins, a removal newer
// than every column hides the card, the check count is the sum of every machine's counters,
// records are kept unless taken back and stand under their own card while it lives, and cards
// take their numbers in the order they asked for them, a card finding its number taken going
// to the next free branch number under it.
struct ReferenceMerge {
  struct CardState {
    std::map<std::string, std::pair<json, std::string>> fields;
    std::string del;
    std::map<std::string, std::pair<int64_t, int64_t>> checks;
  };
  std::map<std::string, CardState> cards;
  std::map<std::string, std::pair<std::string, json>> records;  // uid -> card, fields
  std::set<std::string> removed;

  void add(const json& change) {
    const std::string type = change["t"];
    const std::string uid = change["id"];
    if (type == "card") {
      CardState& c = cards[uid];
      if (change.contains("f"))
        for (const auto& [col, vc] : change["f"].items())
          if (!c.fields.count(col) || c.fields[col].second < vc[1].get<std::string>())
            c.fields[col] = {vc[0], vc[1].get<std::string>()};
      if (change.contains("del")) c.del = std::max(c.del, change["del"].get<std::string>());
      if (change.contains("cc"))
        for (const auto& [machine, pair] : change["cc"].items()) {
          auto& mine = c.checks[machine];
          mine.first = std::max(mine.first, pair[0].get<int64_t>());
          mine.second = std::max(mine.second, pair[1].get<int64_t>());
        }
    } else if (type == "rec") {
      records.emplace(uid, std::make_pair(change["card"].get<std::string>(), change["f"]));
    } else {
      removed.insert(uid);
    }
  }

  std::pair<std::vector<json>, std::vector<json>> tables() const {
    struct Live {
      std::string uid, reg_no, clock;
      int64_t branch_no;
    };
    std::vector<Live> live;
    for (const auto& [uid, c] : cards) {
      if (!c.fields.count("reg_no") || !c.fields.count("branch_no")) continue;
      std::string newest;
      for (const auto& [col, vc] : c.fields) newest = std::max(newest, vc.second);
      if (newest <= c.del) continue;
      live.push_back({uid, c.fields.at("reg_no").first,
                      std::max(c.fields.at("reg_no").second, c.fields.at("branch_no").second),
                      c.fields.at("branch_no").first.get<int64_t>()});
    }
    std::sort(live.begin(), live.end(),
              [](const Live& a, const Live& b) { return std::tie(a.clock, a.uid) < std::tie(b.clock, b.uid); });
    std::map<std::string, std::pair<std::string, int64_t>> place;
    std::set<std::pair<std::string, int64_t>> taken;
    for (const Live& l : live) {
      int64_t branch = l.branch_no;
      while (taken.count({l.reg_no, branch})) ++branch;
      taken.insert({l.reg_no, branch});
      place[l.uid] = {l.reg_no, branch};
    }
    std::vector<json> words, tests;
    for (const auto& [uid, key] : place) {
      const CardState& c = cards.at(uid);
      json row = json::object();
      for (const auto& [col, vc] : c.fields) row[col] = vc.first;
      int64_t checks = 0;
      for (const auto& [machine, pair] : c.checks) checks += pair.first - pair.second;
      row["check_count"] = std::max<int64_t>(checks, 0);
      row["reg_no"] = key.first;
      row["branch_no"] = key.second;
      row["uid"] = uid;
      words.push_back(row);
    }
    for (const auto& [uid, r] : records) {
      const auto p = place.find(r.first);
      if (removed.count(uid) || p == place.end()) continue;
      json row = r.second;
      row["reg_no"] = p->second.first;
      row["branch_no"] = p->second.second;
      row["uid"] = uid;
      tests.push_back(row);
    }
    const auto by_uid = [](const json& a, const json& b) {
      return a["uid"].get<std::string>() < b["uid"].get<std::string>();
    };
    std::sort(words.begin(), words.end(), by_uid);
    std::sort(tests.begin(), tests.end(), by_uid);
    return {words, tests};
  }
};

class SyncMerge : public ::testing::Test {
 protected:
  void run(unsigned seed, int machine_count, int steps) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    rng.seed(seed);
    const fs::path base = dir.path() / ("run" + std::to_string(seed));
    // Two days apart at most, one clock hours behind the others.
    const std::time_t start = 1772330400;  // 2026-03-01 10:00 local-ish
    for (int i = 0; i < machine_count; ++i)
      machines.push_back(std::make_unique<Machine>(base, i, start + (i == 1 ? -5 * 3600 : i * 600)));
    archive = base / "archive";
    fs::create_directories(archive);
    // Machine 0 begins with cards that every machine then edits.
    import_rows(*machines[0], {{"E0001", "apple", "りんご"}, {"E0002", "book", "本"}, {"E0003", "cat", "ねこ"}});
    for (int step = 0; step < steps; ++step) {
      Machine& m = *machines[pick(machines.size())];
      m.clock += static_cast<std::time_t>(pick(3 * 3600));
      // Clocks disagree by hours, never by the day that makes a machine refuse another's changes.
      for (auto& other : machines) other->clock = std::max(other->clock, m.clock - 12 * 3600);
      // The learner backs the collection up now and then, and once in a while restores it.
      const fs::path backup = m.home / "backup.db";
      if (pick(25) == 0) copy_database(m.home / "lexo.db", backup);
      if (pick(60) == 0 && fs::exists(backup)) {
        m.reopen(backup);
        ++restores;
      }
      act(m);
      if (pick(4) == 0) round(m);
      if (pick(3) == 0) deliver_some();
    }
    // Every file everywhere, until no machine has anything left to write; a file held for
    // taking much away is applied, as the learner would once asked.
    for (int pass = 0; pass < 4; ++pass) {
      for (auto& m : machines) {
        round(*m);
        const json status = sync_status(*m->collection);
        for (const auto& held : status["held"]) {
          ++held_files;
          ASSERT_EQ(sync_decide(*m->collection, held["file"], "apply")["ok"], true);
        }
      }
      deliver_all();
    }
    for (auto& m : machines) {
      const json last = sync_now(*m->collection);
      EXPECT_EQ(last["written"], 0) << last.dump();
      EXPECT_EQ(last["skipped"], json::array()) << last.dump();
    }
    ReferenceMerge reference;
    for (const auto& entry : fs::recursive_directory_iterator(archive)) {
      const auto f = parse_sync_file_name(entry.path().filename().string());
      // Snapshots too: a journal its own snapshot covers at once may go before the archive sees it.
      if (!f) continue;
      read_journal(
          entry.path(), [](const json&) {}, [&](const json& change) { reference.add(change); });
    }
    const auto [words, tests] = reference.tables();
    ASSERT_GT(words.size(), 3u);
    ASSERT_GT(tests.size(), 0u);
    auto db = machines[0]->collection->connect();
    auto moved = db.prepare(
        "SELECT COUNT(*) FROM sync_cards c JOIN words w ON w.uid = c.uid WHERE w.branch_no <> c.want_branch");
    moved.step();
    moved_cards += moved.integer(0);
    // Read at one moment on every machine.
    std::time_t latest = 0;
    for (auto& m : machines) latest = std::max(latest, m->clock);
    for (auto& m : machines) m->clock = latest;
    for (auto& m : machines) {
      // Every answer stands under its own card.
      auto own = m->collection->connect();
      auto astray = own.prepare(
          "SELECT COUNT(*) FROM tests t JOIN sync_records s ON s.uid = t.uid LEFT JOIN words w ON w.uid = s.card "
          "WHERE w.uid IS NULL OR w.reg_no <> t.reg_no OR w.branch_no <> t.branch_no");
      astray.step();
      EXPECT_EQ(astray.integer(0), 0);
      // The same memory everywhere: every card's review days and today's plan.
      EXPECT_EQ(memory_of(*m), memory_of(*machines[0]));
      EXPECT_EQ(differences(table_rows(*m->collection, "words"), words), "");
      EXPECT_EQ(differences(table_rows(*m->collection, "tests"), tests), "");
    }
  }

  // What the learner is shown of each card's memory, by identity, and today's plan.
  json memory_of(Machine& m) {
    json out = json::object();
    std::vector<std::pair<std::string, int64_t>> cards;
    {
      auto db = m.collection->connect();
      for (auto st = db.prepare("SELECT uid, id FROM words ORDER BY uid"); st.step();)
        cards.emplace_back(st.text(0), st.integer(1));
    }
    for (const auto& [uid, id] : cards) {
      const json row = word_detail(*m.collection, id)["row"];
      out[uid] = json{row["due_word"], row["due_ex"], row["recall_word"], row["recall_ex"], row["lapses"]};
    }
    out["today"] = json{today_plan(*m.collection, "単語"), today_plan(*m.collection, "例文")};
    return out;
  }

  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }

  std::vector<std::pair<int64_t, std::pair<std::string, int64_t>>> cards_of(Machine& m) {
    auto db = m.collection->connect();
    std::vector<std::pair<int64_t, std::pair<std::string, int64_t>>> out;
    for (auto st = db.prepare("SELECT id, reg_no, branch_no FROM words ORDER BY id"); st.step();)
      out.push_back({st.integer(0), {st.text(1), st.integer(2)}});
    return out;
  }

  void import_rows(Machine& m, const std::vector<std::array<std::string, 3>>& rows) {
    const fs::path csv = m.home / "import.csv";
    std::ofstream out(csv, std::ios::binary);
    out << "\xEF\xBB\xBF登録NO,枝番,レベル,英単語,品詞,意味(日本語),意味(英語),例文(英語),例文(日本語),解説\r\n";
    for (const auto& r : rows) out << r[0] << ",1,1," << r[1] << ",名," << r[2] << ",,,,\r\n";
    out.close();
    const json result = import_csv(*m.collection, csv.string(), true);
    ASSERT_EQ(result["ok"], true) << result.dump();
  }

  // One learner's action, through the calls the page makes.
  void act(Machine& m) {
    const auto cards = cards_of(m);
    const auto some = [&] { return cards[pick(cards.size())]; };
    const std::string word = "w" + std::to_string(pick(1000));
    switch (pick(cards.empty() ? 2 : 9)) {
      case 0: {  // a new card, often under a number another machine may take while apart
        const std::string reg_no = pick(2) ? "E05" + std::to_string(10 + pick(5))
                                           : "E0" + std::to_string(600 + pick(300));
        save_word(*m.collection, json{{"reg_no", reg_no}, {"branch_no", 1}, {"word", word}, {"ja", "意味"}});
        break;
      }
      case 1: import_rows(m, {{"E07" + std::to_string(10 + pick(5)), word, "取り込み"}}); break;
      case 2: {
        const auto c = some();
        save_word(*m.collection, json{{"id", c.first},
                                      {"reg_no", c.second.first},
                                      {"branch_no", c.second.second},
                                      {"word", word},
                                      {"ja", "直した" + std::to_string(pick(9))}});
        break;
      }
      case 3:
        if (pick(3) == 0) delete_words(*m.collection, json::array({some().first}));
        break;
      case 4: toggle_check(*m.collection, some().first, pick(2) == 0); break;
      case 5:
        if (pick(3) == 0) test_undo(*m.collection, some().second.first, some().second.second, "単語");
        break;
      default: {
        const auto c = some();
        test_answer(*m.collection, c.second.first, c.second.second, pick(4) ? "単語" : "例文", GRADES[pick(4)]);
      }
    }
  }


  void round(Machine& m) {
    // Now and then the program dies once the round has named its file, before its commit.
    const bool dies = pick(8) == 0;
    const fs::path before = m.home / "before-round.db";
    if (dies) copy_database(m.home / "lexo.db", before);
    const json r = sync_now(*m.collection);
    ASSERT_EQ(r["ok"], true) << r.dump();
    if (dies) {
      m.reopen(before);
      ++deaths;
    }
    // Every file a machine ever wrote, for the reference, before a later round prunes it.
    for (const auto& entry : fs::recursive_directory_iterator(m.folder / SYNC_SUBFOLDER)) {
      if (!parse_sync_file_name(entry.path().filename().string())) continue;
      const fs::path to = archive / fs::relative(entry.path(), m.folder);
      fs::create_directories(to.parent_path());
      fs::copy_file(entry.path(), to, fs::copy_options::skip_existing);
    }
  }

  // A machine's own folder as another machine's sync engine may show it: files late, cut
  // short for a while, beside conflict copies and half-written temporary files, and the files
  // the writer removed removed there too, sooner or later.
  void deliver(Machine& from, Machine& to, bool all) {
    if (from.id().empty()) return;  // no round yet: nothing written
    const fs::path source = from.folder / SYNC_SUBFOLDER / from.id();
    const fs::path target_dir = to.folder / SYNC_SUBFOLDER / from.id();
    fs::create_directories(target_dir);
    for (const auto& entry : fs::directory_iterator(source)) {
      const fs::path target = target_dir / entry.path().filename();
      if (!all && pick(2)) continue;  // late
      if (!all && pick(6) == 0 && entry.file_size() > 40) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(target, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
        continue;
      }
      fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
      if (!all && pick(5) == 0)
        fs::copy_file(entry.path(), target_dir / (target.stem().string() + ".sync-conflict-20260301-1.gz"),
                      fs::copy_options::overwrite_existing);
      if (!all && pick(5) == 0) std::ofstream(target_dir / ".syncthing.j-9.jsonl.gz.tmp") << "half";
    }
    for (const auto& entry : fs::directory_iterator(target_dir)) {
      const bool ours = parse_sync_file_name(entry.path().filename().string()).has_value();
      if (ours && !fs::exists(source / entry.path().filename()) && (all || pick(2) == 0)) fs::remove(entry.path());
    }
  }

  void deliver_some() {
    Machine& from = *machines[pick(machines.size())];
    Machine& to = *machines[pick(machines.size())];
    if (&from != &to) deliver(from, to, false);
  }

  void deliver_all() {
    for (auto& from : machines)
      for (auto& to : machines)
        if (from != to) deliver(*from, *to, true);
  }

  ProgramDir dir;
  std::mt19937 rng;
  int64_t moved_cards = 0;  // cards added apart under one number, over every run
  int64_t held_files = 0;
  int64_t deaths = 0, restores = 0;
  std::vector<std::unique_ptr<Machine>> machines;
  fs::path archive;
};

TEST_F(SyncMerge, TwoMachinesConverge) {
  for (unsigned seed : {1u, 2u, 3u}) {
    machines.clear();
    run(seed, 2, 120);
  }
  EXPECT_GT(moved_cards, 0) << "no run added two cards under one number";
  EXPECT_GT(deaths, 0);
  EXPECT_GT(restores, 0);
}

TEST_F(SyncMerge, ThreeMachinesConverge) {
  for (unsigned seed : {11u, 12u}) {
    machines.clear();
    run(seed, 3, 200);
  }
  EXPECT_GT(moved_cards, 0) << "no run added two cards under one number";
}

}  // namespace
}  // namespace lexo
