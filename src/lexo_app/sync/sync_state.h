// The merged state of the study tables and the two ways into it: this machine's own writes
// (collected from what the capture noted) and the changes in other machines' files (joined).
//
// A card is one value per column, the one with the latest clock; its removal is a clock too,
// and the card lives while some column is newer than it. Its check count is a counter per
// machine. A record never changes once made: it is there or taken back, and taken back for
// good. Joining is therefore the same in any order and with repeats. Which registration number
// a card holds follows from the state alone (see card_placement.h), so every machine places
// every card alike, and a record always stands under its own card, wherever that card is
// placed; a record whose card is not live here waits for it out of sight.
#pragma once

#include "core/sqlite.h"
#include "lexo_app/sync/card_placement.h"
#include "lexo_app/sync/hlc.h"
#include "lexo_app/sync/sync_change.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace lexo {

class SyncState {
 public:
  using Emit = std::function<void(const nlohmann::json&)>;

  // Inside the caller's write transaction, with the capture off until it commits, so that
  // what the state writes into the tables is not noted as a local write. `local_ms`: the wall
  // clock this machine's changes are stamped with; `latest_ms`: the latest clock a change
  // from another machine may carry.
  SyncState(core::sql::Db& db, Hlc& hlc, int64_t local_ms, int64_t latest_ms);

  const ChangeRules& rules() const { return rules_; }

  // Gives every card and record without an identity its own. Run and committed before a file
  // is named: a round run again after a failure then writes the same identities, so nothing
  // doubles. `everything`: a collection whose writes were not captured (sync just turned on).
  void assign_identities(bool everything);
  // This machine's writes since the last round as changes. `everything`: every row the state
  // does not hold yet and every one gone from the tables.
  void collect_local(bool everything, const Emit& emit);
  // One change from another machine's file.
  void join(const SyncChange& change);

  // What join() marked for settle(), and what the joins removed: kept before a file, put back
  // when the file fails.
  struct Marks {
    std::set<std::string> cards;
    std::set<std::string> records;  // joined, to be placed
    std::set<std::string> cards_removed, answers_removed;
  };
  const Marks& marks() const { return marks_; }
  void restore(Marks marks) { marks_ = std::move(marks); }
  // The cards the joins since `before` took away, and the answers of cards that stay.
  struct Removed {
    int64_t cards = 0, answers = 0;
  };
  Removed removed_since(const Marks& before) const;

  // The tables made to match the state: cards written, removed and placed, records placed.
  void settle();
  // Cards taken away and answers taken back by another machine's file, sent back as this
  // machine's own changes (the learner kept them): the cards as new edits of every column, the
  // answers under new identities. Collected by the next collect_local().
  void keep(const Marks& removed_by_file);
  bool has_kept() const { return !kept_cards_.empty() || !kept_answers_.empty(); }
  // Every card and record as changes: a snapshot.
  void dump(const Emit& emit);

 private:
  struct Card;
  Card load_card(const std::string& uid);
  void store_card(const std::string& uid, const Card& card);
  void collect_card_row(int64_t row_id, const Emit& emit);
  void collect_card_removed(const std::string& uid, const Emit& emit);
  void collect_record_row(int64_t row_id, const Emit& emit);
  // The counters a local check count adds to the card; the changed ones.
  nlohmann::json count_checks(Card& card, int64_t count);
  void collect_record_removed(const std::string& uid, const Emit& emit);
  void join_card(const CardChange& change);
  void join_record(const RecordChange& change);
  void join_record_removed(const RecordRemoval& change);
  void write_card_row(const std::string& uid, const Card& card);
  void place_records_of(const std::string& card_uid, bool live);
  // Places every live card; adds the ones that moved to `moved` and every live one to `live`.
  void place_live_cards(std::set<std::string>& moved, std::set<std::string>& live);
  void insert_record(const std::string& uid, const nlohmann::json& fields, const CardKey& place);
  void send_kept(const Emit& emit);
  std::string fresh_uid(const char* table, const std::string& preferred);
  // The statement of this text, prepared once per state and reset for another run: a state
  // joins hundreds of thousands of changes with a handful of statements.
  core::sql::Stmt& sql(const std::string& text);

  core::sql::Db& db_;
  Hlc& hlc_;
  int64_t local_ms_;
  ChangeRules rules_;
  std::vector<std::string>& word_columns_;
  std::vector<std::string>& test_columns_;
  std::map<std::string, core::sql::Stmt> statements_;
  Marks marks_;
  bool local_cards_changed_ = false;
  std::set<std::string> local_cards_;  // moved or removed here: their records follow
  std::vector<std::string> kept_cards_;
  std::vector<int64_t> kept_answers_;  // rows of tests under their new identity
};

}  // namespace lexo
