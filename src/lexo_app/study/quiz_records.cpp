/*
 * Records a test answer, takes one back, reports the test log and clears records, passing JSON
 * arguments to the record store and shaping what comes back into JSON replies. An answer is
 * checked against LEVELS before the store is touched, and the uid returned with it is what an undo
 * passes back to name that record. The log gathers its rows, grade counts, day counts, mode counts
 * and retention over one connection. Two ranges drive it: one narrowed by answer mode, the other
 * left open to every mode.
 */
#include "lexo_app/study/quiz_records.h"

#include "core/clock.h"
#include "core/fill.h"
#include "core/json_value.h"
#include "core/text.h"
#include "lexo_app/settings/log.h"
#include "lexo_app/store/catalogue.h"
#include "lexo_app/store/db.h"
#include "lexo_app/store/records.h"
#include "lexo_app/study/answer_modes.h"

#include <algorithm>

namespace lexo {

namespace {

constexpr const char* MSG_BAD_GRADE = "記憶レベルが正しくありません: ";
constexpr const char* MSG_UNDONE = "「%s」を取り消しました";
constexpr const char* MSG_NOTHING_TO_UNDO = "取り消せる記録がありません";
constexpr const char* MSG_CLEARED = "テスト記録を %d 件消しました";
constexpr const char* LOG_CLEARED = "テスト記録を %d 件消しました（種別=%s）";
constexpr const char* ALL_KINDS = "ぜんぶ";
constexpr int DAYS_SHOWN = 14;

// Absent, empty and 0 all mean the first branch.
int64_t branch_of(const json& v) {
  int64_t b = core::json_whole(v, "branch_no", 1);
  return b == 0 ? 1 : b;
}

// The share of reviews recalled per kind (both kinds unless one is asked for), null where a
// kind has no review in the range.
json true_retention(const std::vector<ReviewCount>& counts, const std::string& kind) {
  json out = json::array();
  for (const std::string k : {KIND_WORD, KIND_EXAMPLE}) {
    // With an empty kind both entries come out, word first; with a kind given, the other one is
    // skipped. A kind that is neither gives an empty array.
    if (!kind.empty() && k != kind) continue;
    // The counts hold no entry for a kind without reviews, so a miss is read as 0 of 0 instead of
    // being dereferenced.
    const auto found = std::find_if(counts.begin(), counts.end(), [&](const ReviewCount& c) { return c.kind == k; });
    const int64_t reviews = found == counts.end() ? 0 : found->reviews;
    const int64_t recalled = found == counts.end() ? 0 : found->recalled;
    // The division is done in double, so 6 recalled of 8 reviews gives 0.75. With 0 reviews the
    // share is JSON null, which keeps "no data" apart from "nothing recalled".
    out.push_back(
        json{{"kind", k},
             {"reviews", reviews},
             {"recalled", recalled},
             {"share", reviews ? json(static_cast<double>(recalled) / static_cast<double>(reviews)) : json()}});
  }
  return out;
}

}  // namespace

json test_answer(const Collection& collection, const json& reg_no, const json& branch_no, const json& kind,
                 const json& result, const json& mode) {
  std::string grade = core::json_text(result);
  // An unknown grade is turned away before the database is opened, so nothing is written for it.
  // The comparison is exact, and the rejected text is appended to the message.
  if (std::find(LEVELS.begin(), LEVELS.end(), grade) == LEVELS.end())
    return json{{"ok", false}, {"message", MSG_BAD_GRADE + grade}};
  std::string reg = core::json_text(reg_no);
  std::string kind_text = core::json_text(kind);
  int64_t branch = branch_of(branch_no);

  collection.connect();  // a database that cannot be opened fails the call as it always did
  // The time comes from the collection's clock, the same one the due days are measured by, so it
  // must not be swapped for another source. The store returns the running number and the uid of
  // the new record.
  const AddedRecord added = catalogue_add_record(collection, reg, branch, kind_text, grade, collection.now_text(),
                                                 answer_mode(core::json_text(mode)));
  return json{{"ok", true}, {"seq", added.seq}, {"result", grade}, {"uid", added.uid}};
}

json test_undo(const Collection& collection, const json& reg_no, const json& branch_no, const json& kind,
               const json& uid) {
  std::string reg = core::json_text(reg_no);
  std::string kind_text = core::json_text(kind);
  int64_t branch = branch_of(branch_no);

  collection.connect();
  auto grade = catalogue_remove_record(collection, reg, branch, kind_text, core::json_text(uid));
  // No matching record is an ordinary reply with ok false, not an exception. Otherwise the removed
  // grade is named in the message.
  if (!grade) return json{{"ok", false}, {"message", MSG_NOTHING_TO_UNDO}};
  return json{{"ok", true}, {"message", core::fill(MSG_UNDONE, {*grade})}};
}

json test_log(const Collection& collection, const json& kind, const json& d_from, const json& d_to, const json& limit,
              const json& mode) {
  int64_t max_rows = core::json_whole(limit, "limit");
  LogRange range{core::json_text(kind), core::json_text(d_from), core::json_text(d_to), std::nullopt};
  // Copied before the mode is set below. Taken after it, by_mode and the retention would cover the
  // chosen mode alone.
  const LogRange every_mode = range;
  // Only JSON null leaves the mode open. An empty string still goes through answer_mode and so
  // narrows the log to one mode.
  if (!mode.is_null()) range.mode = answer_mode(core::json_text(mode));

  json rows = json::array();
  json counts = json::object();
  // Each level starts at 0 so that one without records still shows. The ordered JSON object keeps
  // the keys in the order of LEVELS.
  for (const auto& l : LEVELS) counts[l] = 0;
  int64_t total = 0;
  json days = json::array();
  json retention;
  json by_mode = json::array();
  {
    // The block ends the connection's life before the reply is put together.
    auto db = collection.connect();
    for (auto& r : log_records(db, range, max_rows))
      rows.push_back(json{{"id", r.id},
                          {"reg_no", std::move(r.reg_no)},
                          {"branch_no", r.branch_no},
                          {"kind", std::move(r.kind)},
                          {"done_at", std::move(r.done_at)},
                          {"result", std::move(r.result)},
                          {"seq", r.seq},
                          {"word", std::move(r.word)},
                          {"ja", std::move(r.ja)},
                          {"mode", std::move(r.mode)}});
    // The row limit is not passed here, so counts and total cover the whole range even when rows
    // is cut short. A stored grade outside LEVELS would add its own key and still be part of the
    // total.
    for (const auto& [grade, n] : log_grade_counts(db, range)) {
      counts[grade] = n;
      total += n;
    }
    for (const auto& [day, n] : log_day_counts(db, range, DAYS_SHOWN)) days.push_back(json{{"d", day}, {"c", n}});
    for (const ModeCount& m : log_mode_counts(db, every_mode))
      by_mode.push_back(json{{"mode", m.mode}, {"count", m.count}, {"right", m.right}});
    // Takes the range without a mode: choosing a mode changes the rows and the grade counts but
    // not the retention.
    retention = true_retention(log_review_counts(db, every_mode), range.kind);
  }
  json levels = json::array();
  for (const auto& l : LEVELS) levels.push_back(l);
  return json{{"rows", std::move(rows)},
              {"counts", std::move(counts)},
              {"total", total},
              {"days", std::move(days)},
              {"levels", std::move(levels)},
              {"by_mode", std::move(by_mode)},
              {"true_retention", std::move(retention)},
              {"review_retention", collection.settings().retention}};
}

json clear_tests(const Collection& collection, const json& kind) {
  std::string kind_text = core::json_text(kind);
  int64_t count = 0;
  {
    auto db = collection.connect();
    count = clear_records(db, kind_text);
  }
  // Written once the connection is gone and the count is known. The values fill the placeholders
  // in order, count first, then the kind, with ALL_KINDS standing in for an empty one.
  log_write(core::fill(LOG_CLEARED, {std::to_string(count), kind_text.empty() ? ALL_KINDS : kind_text}));
  return json{{"ok", true}, {"count", count}, {"message", core::fill(MSG_CLEARED, {std::to_string(count)})}};
}

}  // namespace lexo
