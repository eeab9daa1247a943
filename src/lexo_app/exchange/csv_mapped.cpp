#include "lexo_app/exchange/csv_mapped.h"

#include "core/fill.h"
#include "core/json_value.h"
#include "core/text.h"
#include "lexo_app/exchange/any_csv.h"
#include "lexo_app/exchange/csv_import.h"
#include "lexo_app/exchange/same_word.h"
#include "lexo_app/store/catalogue.h"
#include "lexo_app/store/db.h"
#include "lexo_app/study/editing.h"

#include <algorithm>
#include <functional>
#include <set>
#include <unordered_set>
#include <variant>

namespace lexo {

namespace {

constexpr const char* NO_WORD = "英単語 が空です";
constexpr const char* NO_WORD_COLUMN = "英単語 の列を選んでください";
constexpr const char* TWICE = "%s が二つの列に選ばれています";
constexpr const char* UNKNOWN_FIELD = "列の項目が分かりません: %s";
constexpr size_t PREVIEW_ROWS = 10;
constexpr size_t WORD = 3;

// A list both calls can work on: its path, its reading, whether its first row is a header
// (the guess when not told), whether known cards are overwritten and whether rows bringing a
// word the catalogue holds under another number are added (yes to both when not told).
struct OpenList {
  std::string path;
  AnyCsv csv;
  bool header;
  bool replace;
  bool add_same;
};

// The list, or the refusal of a missing or unreadable file.
std::variant<json, OpenList> open_list(const json& path, const json& overwrite, const json& first_row_is_header,
                                       const json& add_same_word) {
  auto checked = import_path(path);
  if (auto* refusal = std::get_if<json>(&checked)) return *refusal;
  auto& [p, list] = std::get<ChosenList>(checked);
  AnyCsv csv(std::move(list));
  if (!csv.error().empty()) return unreadable(csv.error());
  const bool header = first_row_is_header.is_null() ? csv.header_guess() : core::script_truth(first_row_is_header);
  const bool replace = overwrite.is_null() || core::script_truth(overwrite);
  const bool add_same = add_same_word.is_null() || core::script_truth(add_same_word);
  return OpenList{std::move(p), std::move(csv), header, replace, add_same};
}

// The user's matching, one entry per column (missing entries leave their column out), or
// the proposal; and what is wrong with it, empty when nothing.
struct Matching {
  Mapping mapping;
  std::string problem;
};

Matching matching_of(const AnyCsv& csv, bool header, const json& given) {
  Matching m{given.is_null() ? csv.proposal(header) : Mapping(csv.columns()), {}};
  if (!given.is_null() && !given.is_array()) return {m.mapping, core::fill(UNKNOWN_FIELD, {given.dump()})};
  for (size_t i = 0; !given.is_null() && i < given.size() && i < m.mapping.size(); ++i) {
    if (given[i].is_null() || given[i] == "") continue;
    auto key = std::find(CSV_KEYS.begin(), CSV_KEYS.end(), core::json_text(given[i]));
    if (key == CSV_KEYS.end()) return {m.mapping, core::fill(UNKNOWN_FIELD, {given[i].dump()})};
    const size_t field = static_cast<size_t>(key - CSV_KEYS.begin());
    if (std::find(m.mapping.begin(), m.mapping.end(), field) != m.mapping.end())
      return {m.mapping, core::fill(TWICE, {CSV_COLS[field]})};
    m.mapping[i] = field;
  }
  if (std::find(m.mapping.begin(), m.mapping.end(), WORD) == m.mapping.end()) m.problem = NO_WORD_COLUMN;
  return m;
}

json mapping_json(const Mapping& mapping) {
  json out = json::array();
  for (const auto& field : mapping) out.push_back(field ? json(CSV_KEYS[*field]) : json());
  return out;
}

WordRow mapped_row(const Mapping& mapping, const std::vector<std::string>& cells) {
  WordCells fields;
  for (size_t i = 0; i < mapping.size(); ++i)
    if (mapping[i]) fields[*mapping[i]] = cells[i];
  return cells_to_row(fields);
}

std::string card_key(const std::string& reg_no, int64_t branch_no) {
  return reg_no + '\x1f' + std::to_string(branch_no == 0 ? 1 : branch_no);
}

// A file that import_csv reads as it stands: comma-separated, with 登録NO and 英単語 in its
// header. Imported with the proposed matching, it takes that path unchanged.
bool own_format(const AnyCsv& csv, bool header) {
  if (!header || csv.separator() != ',') return false;
  const auto names = csv.column_names(true);
  auto has = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) != names.end(); };
  return has(CSV_COLS[0]) && has(CSV_COLS[3]);
}

// The rows as an import applies them, in file order: a row without an English word is bad;
// a row without a registration number gets the next one of the catalogue's numbering, which
// counts the numbers the file itself brings too, so no new number meets a later row's.
// As import_csv does (`own`), a row without a number is bad instead and the word may be
// empty. apply learns whether the row's number is new. Returns the number of rows.
// On both paths a row whose branch number is too big for the database is bad. A row that
// passes_over (its word is in the catalogue under another number and the learner leaves such
// rows out) is asked before it is numbered, so it takes no number.
template <class PassOver, class Apply, class Bad>
size_t walk(const AnyCsv& csv, bool header, const Mapping& mapping, bool own, std::set<std::string> reg_nos,
            PassOver&& passes_over, Apply&& apply, Bad&& bad, const std::function<void(size_t)>& on_total = nullptr) {
  const auto reg_col = std::find(mapping.begin(), mapping.end(), size_t{0});
  size_t total = 0;
  csv.each(header, [&](size_t, std::vector<std::string>& cells) {
    if (reg_col != mapping.end() && !cells[reg_col - mapping.begin()].empty())
      reg_nos.insert(cells[reg_col - mapping.begin()]);
    ++total;
    return true;
  });
  if (on_total) on_total(total);
  std::optional<RegNoSequence> numbers;
  csv.each(header, [&](size_t row_no, std::vector<std::string>& cells) {
    WordRow row = mapped_row(mapping, cells);
    if (own && row.reg_no.empty()) {
      bad(row_no, NO_REG_NO);
      return true;
    }
    if (!own && row.word.empty()) {
      bad(row_no, NO_WORD);
      return true;
    }
    if (row.branch_too_big) {
      bad(row_no, BRANCH_TOO_BIG);
      return true;
    }
    if (same_word_applies(row) && passes_over(row_no, row)) return true;
    const bool new_number = row.reg_no.empty();
    if (new_number) {
      if (!numbers) numbers.emplace(std::vector<std::string>(reg_nos.begin(), reg_nos.end()));
      row.reg_no = numbers->next();
      if (!reg_no_fits(row.reg_no)) {
        bad(row_no, REG_NO_TOO_LONG.c_str());
        return true;
      }
    }
    apply(row_no, row, new_number);
    return true;
  });
  return total;
}

}  // namespace

json preview_csv(const Collection& collection, const json& path, const json& mapping, const json& overwrite,
                 const json& first_row_is_header, const json& add_same_word) {
  auto opened = open_list(path, overwrite, first_row_is_header, add_same_word);
  if (auto* refusal = std::get_if<json>(&opened)) return *refusal;
  const OpenList& list = std::get<OpenList>(opened);
  const std::string& p = list.path;
  const AnyCsv& csv = list.csv;
  const bool header = list.header, replace = list.replace, add_same = list.add_same;

  json rows = json::array();
  csv.each(header, [&](size_t, std::vector<std::string>& cells) {
    rows.push_back(cells);
    return rows.size() < PREVIEW_ROWS;
  });
  json out{{"ok", true},
           {"path", p},
           {"encoding", csv.encoding()},
           {"separator", std::string(1, csv.separator())},
           {"label", csv.label()},
           {"header", header},
           {"header_guess", csv.header_guess()},
           {"columns", csv.column_names(header)},
           {"rows", rows}};
  const Matching matching = matching_of(csv, header, mapping);
  out["mapping"] = mapping_json(matching.mapping);
  out["problem"] = matching.problem;
  const bool own = mapping.is_null() && own_format(csv, header);
  out["own_format"] = own;

  ImportCounts counts;
  size_t total = 0;
  int64_t same_word = 0;
  if (matching.problem.empty()) {
    // The catalogue in memory answers every lookup; nothing is written or locked.
    std::set<std::string> reg_nos;
    std::unordered_set<std::string> keys;
    SameWords same;
    read_catalogue(collection, [&](const CatalogueView& view) {
      for (const Card& c : view.cards) {
        reg_nos.insert(c.reg_no);
        keys.insert(card_key(c.reg_no, c.branch_no));
        same.add(c.word, c.reg_no);
      }
      return 0;
    });
    total = walk(
        csv, header, matching.mapping, own, std::move(reg_nos),
        [&](size_t, const WordRow& row) {
          if (!same.elsewhere(row)) return false;
          ++same_word;
          return !add_same;
        },
        [&](size_t row_no, const WordRow& row, bool new_number) {
          // A new number meets no card and no other row: such rows cost no key.
          if (new_number) {
            ++counts.added;
            return;
          }
          const std::string_view reg_no = core::trim_view(row.reg_no);
          std::string key = card_key(std::string(reg_no), row.branch_no);
          if (!reg_no_fits(reg_no) && !keys.count(key)) {
            counts.fail(row_no, REG_NO_TOO_LONG);
          } else if (!keys.insert(std::move(key)).second) {
            ++(replace ? counts.updated : counts.passed);
          } else {
            ++counts.added;
          }
        },
        [&](size_t row_no, const char* why) { counts.fail(row_no, why); });
  } else {
    csv.each(header, [&](size_t, std::vector<std::string>&) { return ++total, true; });
  }
  out["row_count"] = total;
  out["add"] = counts.added;
  out["update"] = counts.updated;
  out["skip"] = counts.passed;
  out["bad"] = counts.bad;
  out["bad_count"] = counts.failed;
  out["same_word"] = same_word;
  return out;
}

json import_csv_mapped(const Collection& collection, const json& path, const json& mapping, const json& overwrite,
                       const json& first_row_is_header, const json& add_same_word) {
  auto opened = open_list(path, overwrite, first_row_is_header, add_same_word);
  if (auto* refusal = std::get_if<json>(&opened)) return *refusal;
  const OpenList& list = std::get<OpenList>(opened);
  const std::string& p = list.path;
  const AnyCsv& csv = list.csv;
  const bool header = list.header, replace = list.replace, add_same = list.add_same;
  const Matching matching = matching_of(csv, header, mapping);
  if (!matching.problem.empty()) return json{{"ok", false}, {"message", matching.problem}};

  ImportProgress& progress = import_progress_now();
  progress.start(0);
  ImportCounts counts;
  {
    auto db = collection.connect();
    core::sql::Transaction tx(db, true);
    const auto known = distinct_reg_nos(db);
    // Adding every row, as the import always has, needs no look at the words.
    const SameWords same = add_same ? SameWords() : SameWords::of(db);
    WordUpsert upsert(db, collection.settings().clock);
    walk(
        csv, header, matching.mapping, false, std::set<std::string>(known.begin(), known.end()),
        [&](size_t, const WordRow& row) {
          if (add_same || !same.elsewhere(row)) return false;
          ++counts.same_word;
          progress.step();
          return true;
        },
        [&](size_t row_no, const WordRow& row, bool) {
          try {
            counts.count(upsert.apply(row, replace));
          } catch (const RowError& e) {
            counts.fail(row_no, e.what());
          }
          progress.step();
        },
        [&](size_t row_no, const char* why) {
          counts.fail(row_no, why);
          progress.step();
        },
        [&](size_t total) { progress.total = static_cast<int64_t>(total); });
    tx.commit();
  }
  return import_done(p, counts);
}

json import_progress() {
  const ImportProgress& p = import_progress_now();
  return json{{"done", p.done.load()}, {"total", p.total.load()}};
}

}  // namespace lexo
