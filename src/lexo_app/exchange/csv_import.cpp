/*
 * Brings word lists into the card table and reports the result as JSON for the page. WordUpsert
 * writes one row at a time and signals a refused row with RowError; seed_if_empty and import_csv
 * each drive it over a whole file inside one transaction, committed only when the file was read to
 * its end without a quoting fault. import_path turns the page's path into a loaded list or a
 * finished refusal, and import_done turns the counts into the log entry and reply.
 */
#include "lexo_app/exchange/csv_import.h"

#include "core/clock.h"
#include "core/fill.h"
#include "core/json_value.h"
#include "core/text.h"
#include "lexo_app/exchange/same_word.h"
#include "lexo_app/exchange/word_list_caps.h"
#include "lexo_app/settings/config.h"
#include "lexo_app/settings/log.h"
#include "lexo_app/store/cards.h"
#include "lexo_app/store/db.h"

#include <system_error>

namespace lexo {

namespace {

// These texts are also the return values of WordUpsert::apply, and ImportCounts::count compares
// against them, so both must keep using the same constants.
constexpr const char* ADDED = "追加";
constexpr const char* UPDATED = "更新";
constexpr const char* PASSED = "素通り";
constexpr const char* SEED_MISSING = "初期単語（%s）が見つからないので、空のまま始めます";
constexpr const char* SEEDED = "初期単語を %d 件取り込みました（%s）";
constexpr const char* CANNOT_PICK = "ファイルを選べません: ";
constexpr const char* PICK_TITLE = "取り込むCSVファイルを選んでください";
// Every kind the import reads comes first, so no list hides behind another filter.
constexpr const char* WORD_LISTS = "単語リスト（*.csv *.tsv *.txt *.xlsx）";
constexpr const char* UNREADABLE = "読めません: ";
constexpr const char* IMPORTED = "取り込みました（追加 %d ／ 更新 %d ／ 素通り %d）";
constexpr const char* SAME_WORD_PASSED = "。同じ英単語がすでにある %d 件は取り込みませんでした";
constexpr const char* TEMPLATE_NAME = "取り込み見本.csv";
constexpr const char* TEMPLATE_WRITTEN = "見本を書き出しました: ";
constexpr size_t BAD_SHOWN = 20;

// Written straight under the CSV_COLS header by export_template, so the cells must stay in that
// column order.
const core::csv::Row TEMPLATE_SAMPLE = {"E0001",
                                        "1",
                                        "3",
                                        "example",
                                        "名詞",
                                        "例、実例",
                                        "a thing typical of its kind",
                                        "This is a good example of the style.",
                                        "これはその作風のよい例だ。",
                                        "ex-（外へ）＋ -ample（取る）"};

// Failures that come from the row itself: a constraint or trigger refusing it, a value too
// big. Any other (a read-only database, a full disk, an I/O error) would strike every row
// alike and fails the whole run.
bool refused_by_the_row(int code) {
  // SQLite's extended codes keep the primary code in the low byte: SQLITE_CONSTRAINT_UNIQUE is
  // 2067, and 2067 & 0xFF is 19, SQLITE_CONSTRAINT.
  switch (code & 0xFF) {
    case SQLITE_CONSTRAINT:
    case SQLITE_TOOBIG:
    case SQLITE_MISMATCH: return true;
    default: return false;
  }
}

bool is_file(const std::filesystem::path& p) {
  // The error_code overload makes an unreadable or missing path count as no file instead of
  // throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

}  // namespace

WordUpsert::WordUpsert(core::sql::Db& db, Clock clock) : db_(db), clock_(std::move(clock)), statements_(db) {}

// Throws RowError when only this row is at fault, so a caller can go on with the next; other
// database errors pass through and end the run. The checks come before begin_row, so a row refused
// by them has nothing to undo.
std::string WordUpsert::apply(const WordRow& row, bool overwrite) {
  const std::string_view reg_no = core::trim_view(row.reg_no);
  if (reg_no.empty()) throw RowError(NO_REG_NO);
  if (row.branch_too_big) throw RowError(BRANCH_TOO_BIG);
  const std::string level = level_of(row.level);
  // These are views into row and the local level, so both must outlive the write below.
  const CardTextViews texts{level,
                            core::trim_view(row.word),
                            core::trim_view(row.pos),
                            core::trim_view(row.ja),
                            core::trim_view(row.en),
                            core::trim_view(row.ex_en),
                            core::trim_view(row.ex_ja),
                            core::trim_view(row.note)};
  // A branch number of 0 is stored as branch 1, so rows with 0 and 1 under the same reg_no address
  // the same card.
  const int64_t branch = row.branch_no == 0 ? 1 : row.branch_no;
  // A number that is too long is refused only for a new card; one already stored under it can
  // still be found and updated.
  if (!reg_no_fits(reg_no) && !statements_.find(reg_no, branch)) throw RowError(REG_NO_TOO_LONG);
  const bool guarded = statements_.guarded();
  if (guarded) statements_.begin_row();
  CardUpsertStatements::Outcome outcome;
  try {
    outcome = write(reg_no, branch, texts, overwrite);
  } catch (const core::sql::Error& e) {
    if (!refused_by_the_row(e.code)) throw;
    // The message is copied before drop_row, because sqlite3_errmsg describes the latest call on
    // the connection and further statements could replace it.
    std::string why = sqlite3_errmsg(db_.raw());
    if (guarded) statements_.drop_row();
    throw RowError(why);
  }
  if (guarded) statements_.keep_row();
  switch (outcome) {
    case CardUpsertStatements::Outcome::added: return ADDED;
    case CardUpsertStatements::Outcome::updated: return UPDATED;
    case CardUpsertStatements::Outcome::passed: break;
  }
  return PASSED;
}

// Without the guard a single upsert decides between adding, updating and passing. With it, the
// card is looked up first and then updated or inserted by separate statements; an existing card
// without overwrite is passed before anything is written.
CardUpsertStatements::Outcome WordUpsert::write(std::string_view reg_no, int64_t branch, const CardTextViews& texts,
                                                bool overwrite) {
  const std::string& t = stamp();
  if (!statements_.guarded()) return statements_.upsert(reg_no, branch, texts, t, overwrite);
  const std::optional<int64_t> id = statements_.find(reg_no, branch);
  if (id && !overwrite) return CardUpsertStatements::Outcome::passed;
  if (id) {
    statements_.update_texts(*id, texts, t);
    return CardUpsertStatements::Outcome::updated;
  }
  statements_.insert(reg_no, branch, texts, t);
  return CardUpsertStatements::Outcome::added;
}

// The time is formatted again only when the clock's second changes, so a long import reuses one
// text for the rows of that second. The emptiness test forces the first formatting. The returned
// reference shows the new text after a later call.
const std::string& WordUpsert::stamp() {
  std::time_t now = clock_();
  if (stamp_text_.empty() || now != stamp_second_) {
    stamp_second_ = now;
    stamp_text_ = core::format_local(now, core::FMT);
  }
  return stamp_text_;
}

// For a single row: it builds a new WordUpsert per call and opens no transaction itself. Loops
// over many rows keep one WordUpsert instead, which also preserves its cached time stamp.
std::string upsert_word(const Collection& collection, core::sql::Db& db, const WordRow& row, bool overwrite) {
  WordUpsert upsert(db, collection.settings().clock);
  return upsert.apply(row, overwrite);
}

// The folders are tried in the order html_dirs gives them, and the first one holding a regular
// file of that name wins.
std::optional<std::filesystem::path> find_seed_csv() {
  for (const auto& dir : html_dirs())
    if (is_file(dir / SEED_CSV)) return dir / SEED_CSV;
  return std::nullopt;
}

// Returns the number of rows applied, or 0 when cards already exist, no seed file is found or the
// file has a quoting fault. Rows are applied with overwrite on, so a number repeated in the seed
// updates the earlier card and is counted again.
int64_t seed_if_empty(const Collection& collection, core::sql::Db& db) {
  if (any_card(db)) return 0;
  auto seed = find_seed_csv();
  if (!seed) {
    log_write(core::fill(SEED_MISSING, {SEED_CSV}));
    return 0;
  }
  int64_t applied = 0;
  {
    core::sql::Transaction tx(db, true);
    WordUpsert upsert(db, collection.settings().clock);
    const std::string fault = WordCsv(*seed).each([&](WordRow&& row) {
      // Only RowError is swallowed here; a failure of the database itself leaves the function
      // before the commit.
      try {
        upsert.apply(row, true);
        ++applied;
      } catch (const RowError&) {
        // A seed row the database refuses costs only itself; nobody is there to tell.
      }
    });
    // A seed file with a quoting fault gives no cards at all: its rows go back out.
    if (fault.empty())
      tx.commit();
    else
      applied = 0;
  }
  log_write(core::fill(SEEDED, {std::to_string(applied), seed->string()}));
  return applied;
}

json pick_csv(host::Window* window) {
  try {
    auto chosen = host::require_window(window).open_dialog(PICK_TITLE,
                                                           {{WORD_LISTS, {"*.csv", "*.tsv", "*.txt", "*.xlsx"}},
                                                            {"CSV (*.csv)", {"*.csv"}},
                                                            {"タブ区切り (*.tsv *.txt)", {"*.tsv", "*.txt"}},
                                                            {"Excel ブック (*.xlsx)", {"*.xlsx"}},
                                                            {"すべて (*.*)", {"*"}}},
                                                           false);
    // Closing the dialog without a choice is no error: the reply is ok with an empty path, which
    // the caller has to check for.
    return json{{"ok", true}, {"path", chosen.empty() ? std::string() : chosen.front().string()}};
  } catch (const std::exception& e) {
    return json{{"ok", false}, {"message", CANNOT_PICK + std::string(e.what())}};
  }
}

// One object serves the whole process, created on the first call; import_csv restarts it and
// advances it once per row.
ImportProgress& import_progress_now() {
  static ImportProgress progress;
  return progress;
}

void ImportCounts::count(const std::string& outcome) {
  ++(outcome == ADDED ? added : outcome == UPDATED ? updated : passed);
}

// Each failure raises the total, but only the first 20 keep a message: 25 refused rows give failed
// 25 and 20 entries in bad.
void ImportCounts::fail(size_t row_no, const std::string& why) {
  ++failed;
  if (bad.size() < BAD_SHOWN) bad.push_back(std::to_string(row_no) + "行目: " + why);
}

// Gives either the loaded list or a ready refusal for the page. A missing or non-regular file is
// reported in file_refusal's own words; one that is too big or cannot be read leaves the switch
// and gets the UNREADABLE prefix.
std::variant<ChosenList, json> import_path(const json& path) {
  std::string p = core::trim(core::json_text(path));
  core::RegularFile file = core::read_regular_file(p, WORD_LIST_FILE_MAX);
  switch (file.refusal) {
    case core::RegularFile::Refusal::none: return ChosenList{std::move(p), word_list_text(std::move(file.bytes))};
    case core::RegularFile::Refusal::missing:
    case core::RegularFile::Refusal::not_regular: return json{{"ok", false}, {"message", file_refusal(file, p)}};
    case core::RegularFile::Refusal::too_big:
    case core::RegularFile::Refusal::unreadable: break;
  }
  return unreadable(file_refusal(file, p));
}

json unreadable(const std::string& why) { return json{{"ok", false}, {"message", UNREADABLE + why}}; }

// The total of failed rows goes to the log alone; the reply carries the capped messages in bad.
json import_done(const std::string& p, const ImportCounts& c) {
  log_write("CSV取り込み " + p + " 追加" + std::to_string(c.added) + " 更新" + std::to_string(c.updated) + " 素通り" +
            std::to_string(c.passed) + " 駄目" + std::to_string(c.failed) +
            (c.same_word ? " 同じ英単語" + std::to_string(c.same_word) : ""));
  json out{{"ok", true}, {"add", c.added}, {"update", c.updated}, {"skip", c.passed}};
  // Only an import that passed rows over says so: every other result keeps its old shape.
  if (c.same_word) out["same_word"] = c.same_word;
  out["bad"] = c.bad;
  out["path"] = p;
  std::string message = core::fill(IMPORTED,
                                   {std::to_string(c.added), std::to_string(c.updated), std::to_string(c.passed)});
  if (c.same_word) message += core::fill(SAME_WORD_PASSED, {std::to_string(c.same_word)});
  out["message"] = message;
  return out;
}

// Faults found while loading or checking the list are answered before the database is opened.
// After that, a refused row is recorded and the run continues, while a quoting fault discards the
// whole run.
json import_csv(const Collection& collection, const json& path, const json& overwrite, const json& add_same_word) {
  auto checked = import_path(path);
  if (auto* refusal = std::get_if<json>(&checked)) return *refusal;
  ChosenList& chosen = std::get<ChosenList>(checked);
  const std::string& p = chosen.path;
  bool replace = core::script_truth(overwrite);
  // An absent value means add, so callers that do not send this argument get every row imported.
  const bool add_same = add_same_word.is_null() || core::script_truth(add_same_word);
  // Only the list is moved out of chosen; p still refers to its path, which import_done needs at
  // the end.
  const WordCsv csv(std::move(chosen.list));
  if (!csv.error().empty()) return unreadable(csv.error());

  ImportCounts counts;
  ImportProgress& progress = import_progress_now();
  progress.start(0);
  {
    auto db = collection.connect();
    core::sql::Transaction tx(db, true);
    WordUpsert upsert(db, collection.settings().clock);
    // Adding every row, as the import always has, needs no look at the words.
    const SameWords same = add_same ? SameWords() : SameWords::of(db);
    // The header counts as row 1, so the third row handed over is reported as row 4.
    size_t row_no = 2;
    const std::string fault = csv.each([&](WordRow&& row) {
      // A row without a number stays refused by apply, as it always was.
      if (!add_same && !core::trim_view(row.reg_no).empty() && same_word_applies(row) && same.elsewhere(row)) {
        // This early return skips the shared tail below, so the row number and the progress must
        // be advanced here too; otherwise later messages would name the wrong row.
        ++counts.same_word;
        ++row_no;
        progress.step();
        return;
      }
      try {
        // When apply throws, count is not reached, so a row lands either in an outcome or among
        // the failures.
        counts.count(upsert.apply(row, replace));
      } catch (const RowError& e) {
        counts.fail(row_no, e.what());
      }
      ++row_no;
      progress.step();
    });
    // A quoting fault further on refuses the whole file: the rows before it go back out.
    if (!fault.empty()) return unreadable(fault);
    tx.commit();
  }
  return import_done(p, counts);
}

// The file name carries no time, so each call writes to the same path in the export folder, unlike
// the stamped exports.
json export_template(const Collection& collection) {
  std::filesystem::path folder = collection.export_folder();
  std::filesystem::path file = folder / TEMPLATE_NAME;
  write_excel_csv(file, {core::csv::Row(CSV_COLS.begin(), CSV_COLS.end()), TEMPLATE_SAMPLE});
  return json{{"ok", true},
              {"path", file.string()},
              {"folder", folder.string()},
              {"message", TEMPLATE_WRITTEN + file.string()}};
}

}  // namespace lexo
