// Every statement on the cards table: reading cards, adding, correcting, deleting, checking,
// and the prepared statements of a bulk upsert.
#pragma once

#include "core/sqlite.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lexo {

struct Card {
  int64_t id = 0;
  std::string reg_no;
  int64_t branch_no = 1;
  std::string level, word, pos, ja, en, ex_en, ex_ja, note;
  bool checked = false;
  int64_t check_count = 0;
  std::string last_check_at;
  std::optional<std::string> created_at, updated_at;
};

// The texts a form or a CSV row gives a card, already trimmed and normalised.
struct CardTexts {
  std::string level, word, pos, ja, en, ex_en, ex_ja, note;
};

// The longest registration number, in characters, that a new card or a generated number may
// have. Cards stored with a longer one before keep it.
inline constexpr size_t REG_NO_MAX = 32;
bool reg_no_fits(std::string_view reg_no);

// Every card ordered by reg_no (code point order), then branch_no.
std::vector<Card> load_cards(core::sql::Db& db);
std::optional<Card> load_card(core::sql::Db& db, int64_t id);
bool any_card(core::sql::Db& db);
std::vector<std::string> distinct_reg_nos(core::sql::Db& db);
std::optional<int64_t> card_id(core::sql::Db& db, const std::string& reg_no, int64_t branch_no);

// A new card, unchecked; returns its id.
int64_t insert_card(core::sql::Db& db, const std::string& reg_no, int64_t branch_no, const CardTexts& t,
                    const std::string& now);
// Everything a form can change, the card key included.
void update_card(core::sql::Db& db, int64_t id, const std::string& reg_no, int64_t branch_no, const CardTexts& t,
                 const std::string& now);
// The cards with these ids and their test records, in one transaction of the caller's.
void delete_cards(core::sql::Db& db, const std::vector<int64_t>& ids);

// Checking counts every time; unchecking keeps the count and the last check time.
void set_checked(core::sql::Db& db, int64_t id, bool on, const std::string& now);
// Unchecks every checked card; returns how many there were. Commits.
int64_t clear_all_checks(core::sql::Db& db, const std::string& now);

// The same texts as views, which the bulk upsert binds without copies.
struct CardTextViews {
  std::string_view level, word, pos, ja, en, ex_en, ex_ja, note;
};

// The statements of one bulk run, prepared once. Each row is one statement that adds the card
// or, on its key, updates its texts or leaves it: SQLite takes a refused statement back
// whole. Where a refused row could leave part of itself behind (a trigger on words, a
// conflict clause in the table), the row is looked up, then inserted or updated inside a
// savepoint of its own instead. Either way a row that finds its card uses up no card id.
class CardUpsertStatements {
 public:
  enum class Outcome { added, updated, passed };
  explicit CardUpsertStatements(core::sql::Db& db);
  // Whether rows go through lookup and savepoint.
  bool guarded() const { return guarded_; }
  // One row in one statement; `overwrite` false leaves an existing card as it is.
  Outcome upsert(std::string_view reg_no, int64_t branch_no, const CardTextViews& t, std::string_view now,
                 bool overwrite);

  // The guarded way.
  void begin_row();
  void keep_row();
  // Takes the row's changes back; fails when the transaction itself is gone.
  void drop_row();
  std::optional<int64_t> find(std::string_view reg_no, int64_t branch_no);
  void insert(std::string_view reg_no, int64_t branch_no, const CardTextViews& t, std::string_view now);
  // The texts and updated_at; the key, the check mark and created_at stay.
  void update_texts(int64_t id, const CardTextViews& t, std::string_view now);

 private:
  core::sql::Db& db_;
  bool guarded_;
  core::sql::Stmt add_or_update_, add_or_pass_, find_, insert_, update_, savepoint_, release_, rollback_;
  core::sql::Stmt restore_sequence_;
  // The id sequence of the cards as the last card added left it.
  int64_t sequence_;
};

// The word-list export's columns for every card, in registration order.
std::vector<std::vector<std::string>> card_export_rows(core::sql::Db& db);

}  // namespace lexo
