// The merged state of the study tables and the two ways into it: this machine's own writes
// (collected from what the capture noted) and the changes in other machines' files (joined).
//
// A card is one value per column, the one with the latest clock; its removal is a clock too,
// and the card lives while some column is newer than it. A record never changes once made: it
// is there or taken back, and taken back for good. Joining is therefore the same in any order
// and with repeats. Which registration number a card holds follows from the state alone (see
// card_placement.h), so every machine places every card alike.
#pragma once

#include "core/sqlite.h"
#include "lexo_app/sync/hlc.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace lexo {

// A change that is not one this program writes.
struct BadChange : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class SyncState {
 public:
  using Emit = std::function<void(const nlohmann::json&)>;

  // Inside the caller's write transaction, with the capture off until it commits, so that
  // what the state writes into the tables is not noted as a local write.
  SyncState(core::sql::Db& db, Hlc& hlc, int64_t wall_ms);

  // This machine's writes since the last round as changes. `everything`: every row the state
  // does not hold yet and every one gone from the tables, for a collection whose writes were
  // not captured (sync just turned on).
  void collect_local(bool everything, const Emit& emit);
  // One change from another machine's file.
  void join(const nlohmann::json& change);
  // What join() marked for settle(): kept before a file, put back when the file fails.
  struct Marks {
    std::set<std::string> cards;
    std::map<std::string, std::string> records;  // uid -> card uid
  };
  const Marks& marks() const { return marks_; }
  void restore(Marks marks) { marks_ = std::move(marks); }
  // The tables made to match the state: cards written, removed and placed, records placed.
  void settle();
  // Every card and record as changes: a snapshot.
  void dump(const Emit& emit);

 private:
  struct Card;
  Card load_card(const std::string& uid);
  void store_card(const std::string& uid, const Card& card);
  void collect_card_row(int64_t row_id, bool everything, const Emit& emit);
  void collect_card_removed(const std::string& uid, const Emit& emit);
  void collect_record_row(int64_t row_id, bool everything, const Emit& emit);
  void collect_record_removed(const std::string& uid, const Emit& emit);
  void join_card(const nlohmann::json& change);
  void join_record(const nlohmann::json& change);
  void join_record_removed(const nlohmann::json& change);
  void write_card_row(const std::string& uid, const Card& card);
  std::string fresh_uid(const char* table, const std::string& preferred);
  // The statement of this text, prepared once per state and reset for another run: a state
  // joins hundreds of thousands of changes with a handful of statements.
  core::sql::Stmt& sql(const std::string& text);

  core::sql::Db& db_;
  Hlc& hlc_;
  int64_t wall_ms_;
  std::vector<std::string> word_columns_, test_columns_;  // the tables' own, id and uid left out
  std::map<std::string, core::sql::Stmt> statements_;
  Marks marks_;
  bool local_cards_changed_ = false;
};

}  // namespace lexo
