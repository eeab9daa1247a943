// Program folders of several machines in one test process, each with its own copy of a sync
// folder and its own clock.
#pragma once

#include "lexo_app/store/collection.h"
#include "lexo_app/store/db.h"
#include "lexo_app/study/editing.h"
#include "lexo_app/sync/sync_folder.h"
#include "lexo_app/sync/sync_round.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lexo::testing {

struct SyncMachine {
  SyncMachine(const std::filesystem::path& base, int index, std::time_t start) : clock(start) {
    home = base / ("m" + std::to_string(index));
    folder = home / "sync";
    std::filesystem::create_directories(folder);
    reopen();
    EXPECT_EQ(save_sync_folder(*collection, folder.string())["ok"], true);
    // The first machine of every test has the learner's word that it is the first, as the
    // panel's button gives it; the others wait for its files.
    if (index == 0) {
      auto db = collection->connect();
      set_pref(db, "sync_first_machine", "1", "2026-03-01 10:00:00");
    }
  }

  // The program starts (again) on its database file, put back from `restore_from` if given.
  void reopen(const std::filesystem::path& restore_from = {}) {
    collection.reset();
    if (!restore_from.empty())
      std::filesystem::copy_file(restore_from, home / "lexo.db", std::filesystem::copy_options::overwrite_existing);
    StudySettings s;
    s.export_dir = home / "export";
    s.clock = [this] { return clock; };
    collection = std::make_unique<Collection>(home / "lexo.db", s);
  }

  std::string id() const {
    auto db = collection->connect();
    return get_pref(db, "sync_machine_id");
  }

  // A round that must succeed.
  nlohmann::ordered_json sync() {
    auto r = sync_now(*collection);
    EXPECT_EQ(r["ok"], true) << r.dump();
    return r;
  }

  // Every file of this machine's own folder into another machine's copy of the sync folder.
  void send_to(const SyncMachine& other) const {
    const auto from = folder / SYNC_SUBFOLDER / id();
    const auto to = other.folder / SYNC_SUBFOLDER / id();
    std::filesystem::create_directories(to);
    for (const auto& entry : std::filesystem::directory_iterator(from))
      std::filesystem::copy_file(entry.path(), to / entry.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
  }

  std::filesystem::path home, folder;
  std::time_t clock;
  std::unique_ptr<Collection> collection;
};

// Each row of a query's result, its columns joined with "|".
inline std::vector<std::string> rows(SyncMachine& m, const std::string& sql) {
  auto db = m.collection->connect();
  std::vector<std::string> out;
  for (auto st = db.prepare(sql); st.step();) {
    std::string row;
    for (int i = 0; i < st.columns(); ++i) row += (i ? "|" : "") + st.text(i);
    out.push_back(row);
  }
  return out;
}

// A card added through the editor, as the learner adds one.
inline void add_card(SyncMachine& m, const std::string& reg_no, const std::string& word) {
  ASSERT_EQ(
      save_word(*m.collection,
                nlohmann::ordered_json{{"reg_no", reg_no}, {"branch_no", 1}, {"word", word}, {"ja", "意味"}})["ok"],
      true);
}

}  // namespace lexo::testing
