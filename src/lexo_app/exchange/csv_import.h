// Cards in bulk from the word CSV: adding or updating one card, first-run seeding, the
// import the page starts, its file dialog, and the template to fill in.
#pragma once

#include "core/sqlite.h"
#include "host/host.h"
#include "lexo_app/exchange/word_csv.h"
#include "lexo_app/store/cards.h"

#include "lexo_app/store/collection.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace lexo {

using json = nlohmann::ordered_json;

inline constexpr const char* NO_REG_NO = "登録NO が空です";
inline constexpr const char* BRANCH_TOO_BIG = "枝番 の桁が多すぎます";
inline const std::string REG_NO_TOO_LONG = "登録NO が " + std::to_string(REG_NO_MAX) + " 文字を超えています";

// A row that cannot become a card: no registration number, a branch number too big, a new
// card's registration number too long, or the database refused it.
struct RowError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The statements of one bulk run, prepared once (see CardUpsertStatements): one refused row
// leaves nothing of itself behind.
class WordUpsert {
 public:
  // New and changed cards are stamped with `clock`'s time.
  WordUpsert(core::sql::Db& db, Clock clock);
  // "追加", "更新" or "素通り"; throws RowError for a row without registration number, with
  // a branch number too big, with a registration number too long for a card not yet there,
  // and for one the database refuses (a constraint or trigger, with the database's text),
  // leaving nothing of that row. Other database failures pass through.
  // Writes through the connection without committing.
  std::string apply(const WordRow& row, bool overwrite);

 private:
  CardUpsertStatements::Outcome write(std::string_view reg_no, int64_t branch, const CardTextViews& texts,
                                      bool overwrite);
  // The formatted time of the current second; a bulk run formats it once per second.
  const std::string& stamp();

  core::sql::Db& db_;
  Clock clock_;
  CardUpsertStatements statements_;
  std::time_t stamp_second_ = 0;
  std::string stamp_text_;
};

// The counters of one import and its bad rows (the first 20 kept, all counted); same_word:
// the rows passed over because their English word was already there under another number.
struct ImportCounts {
  int64_t added = 0, updated = 0, passed = 0, failed = 0, same_word = 0;
  std::vector<std::string> bad;
  // Counts an outcome of WordUpsert::apply.
  void count(const std::string& outcome);
  void fail(size_t row_no, const std::string& why);
};

// How far the running (or the last) import is, for the page to show while it waits: rows
// done and rows in all, 0 while not known.
struct ImportProgress {
  std::atomic<int64_t> done{0}, total{0};
  void start(int64_t rows) {
    done = 0;
    total = rows;
  }
  void step() { done.fetch_add(1, std::memory_order_relaxed); }
};
ImportProgress& import_progress_now();

// The chosen file: its trimmed path and its text, read through one open of it.
struct ChosenList {
  std::string path;
  WordListText list;
};
// The chosen file when it is a regular file within the size cap; otherwise the refusal to
// return.
std::variant<ChosenList, json> import_path(const json& path);
// Writes the log line of a finished import and returns its result.
json import_done(const std::string& path, const ImportCounts& counts);
// The refusal of a file that cannot be read.
json unreadable(const std::string& why);

std::string upsert_word(const Collection& collection, core::sql::Db& db, const WordRow& row, bool overwrite = true);

std::optional<std::filesystem::path> find_seed_csv();
// Fills an empty catalogue from the seed file; returns the number of rows applied.
int64_t seed_if_empty(const Collection& collection, core::sql::Db& db);

json pick_csv(host::Window* window);
// add_same_word false passes over the rows whose English word the catalogue holds under
// another registration number (see SameWords); the result's "same_word" counts them.
json import_csv(const Collection& collection, const json& path, const json& overwrite,
                const json& add_same_word = true);
json export_template(const Collection& collection);

}  // namespace lexo
