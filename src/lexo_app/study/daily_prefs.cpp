/*
 * Reads and saves two study preferences kept in the collection's database. Values go through
 * norm_new_per_day or side_of both on saving and on reading, so a stored text is checked again
 * each time it is used. A save stores the value first, then logs it and replies with what was
 * stored, which may differ from what was asked for.
 */
#include "lexo_app/study/daily_prefs.h"

#include "core/fill.h"
#include "core/json_value.h"
#include "core/text.h"
#include "lexo_app/settings/log.h"
#include "lexo_app/store/db.h"

namespace lexo {

namespace {

constexpr const char* PREF_NEW_PER_DAY = "new_per_day";
constexpr const char* PREF_SHEET_HIDES = "sheet_hides";

constexpr const char* MSG_NEW_PER_DAY_SET = "1日の新しい単語を %s 語にしました";
constexpr const char* LOG_NEW_PER_DAY = "1日の新しい単語: ";
constexpr const char* MSG_SHEET_HIDES_SET = "赤シートで「%s」を隠します";
constexpr const char* LOG_SHEET_HIDES = "赤シートで隠す側: ";

std::string side_of(const std::string& text) {
  return text == SHEET_HIDES_WORD ? SHEET_HIDES_WORD : SHEET_HIDES_MEANING;
}

}  // namespace

long long new_per_day(const Collection& collection, core::sql::Db& db) {
  const long long ini = collection.settings().new_per_day;
  return norm_new_per_day(json(get_pref(db, PREF_NEW_PER_DAY)), ini);
}

std::string sheet_hides(core::sql::Db& db) { return side_of(get_pref(db, PREF_SHEET_HIDES)); }

json save_new_per_day(const Collection& collection, const json& count) {
  // The fallback is stored as a plain number, so a later change of the pace in the settings
  // doesn't alter it.
  const long long value = norm_new_per_day(count, collection.settings().new_per_day);
  const std::string text = std::to_string(value);
  {
    // The inner block ends the connection object's life before the log is written.
    auto db = collection.connect();
    set_pref(db, PREF_NEW_PER_DAY, text, collection.now_text());
  }
  log_write(LOG_NEW_PER_DAY + text);
  return json{{"ok", true}, {"new_per_day", value}, {"message", core::fill(MSG_NEW_PER_DAY_SET, {text})}};
}

json save_sheet_hides(const Collection& collection, const json& which) {
  const std::string side = side_of(core::trim(core::json_text(which)));
  {
    auto db = collection.connect();
    set_pref(db, PREF_SHEET_HIDES, side, collection.now_text());
  }
  log_write(LOG_SHEET_HIDES + side);
  return json{{"ok", true}, {"sheet_hides", side}, {"message", core::fill(MSG_SHEET_HIDES_SET, {side})}};
}

}  // namespace lexo
