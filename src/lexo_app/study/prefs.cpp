/*
 * Gathers what the page needs at start, and stores the voice, the speaking rate and the test
 * conditions as text preferences in the collection's database. The conditions of a test kind are
 * one tab-separated line, written by save_test_pref and taken apart by parse_conditions, so the
 * two must agree on the order of fields. For the rate, 0 stands throughout for no choice of its
 * own, and the settings file decides then.
 */
#include "lexo_app/study/prefs.h"

#include "core/clock.h"
#include "core/fill.h"
#include "core/json_value.h"
#include "core/text.h"
#include "lexo_app/settings/config.h"
#include "lexo_app/settings/log.h"
#include "lexo_app/store/db.h"
#include "lexo_app/store/figures.h"
#include "lexo_app/study/answer_modes.h"
#include "lexo_app/study/daily_prefs.h"
#include "lexo_app/study/zoom_pref.h"

#include <cstdio>
#include <vector>

namespace lexo {

namespace {

constexpr const char* PREF_VOICE = "speak_voice";
constexpr const char* PREF_RATE = "speak_rate";

constexpr const char* LOG_VOICE = "読み上げの声: ";
constexpr const char* VOICE_AUTO = "（自動）";
constexpr const char* MSG_VOICE_SET = "読み上げの声を「%s」にしました";
constexpr const char* MSG_VOICE_AUTO = "読み上げの声を（自動）に戻しました";
constexpr const char* MSG_RATE_RANGE = "速さは %.1f〜%.1f で指定してください";
constexpr const char* LOG_RATE = "読み上げの速さ: ";
constexpr const char* RATE_FROM_INI = "（ini のとおり）";
constexpr const char* MSG_RATE_SET = "読み上げの速さを %s にしました";
constexpr const char* MSG_RATE_RESET = "読み上げの速さを設定ファイルのとおりに戻しました";

std::string pref_key(const std::string& kind) { return "test_" + kind; }

// Whatever is not the example kind counts as the word kind, so an unknown value cannot make a
// preference key of its own.
std::string kind_of(const json& kind) { return core::json_text(kind) == KIND_EXAMPLE ? KIND_EXAMPLE : KIND_WORD; }


// order TAB pick TAB count TAB level [TAB mode]; missing fields read as empty, extra ones are
// ignored. The mode is written only when there is one, so self-graded conditions keep the form
// every earlier program wrote and reads.
json parse_conditions(const std::string& stored) {
  std::vector<std::string> f;
  size_t start = 0;
  // Cuts off one field per round and stops at the fifth or at the end of the text. "a", "b" and
  // "10" joined by tabs give three fields, and the resize below adds two empty ones, so f[0] to
  // f[4] can be read whatever was stored.
  while (f.size() < 5) {
    size_t tab = stored.find('\t', start);
    f.push_back(stored.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  f.resize(5);
  json out{{"order", f[0]}, {"pick", f[1]}, {"count", f[2]}, {"level", f[3]}};
  if (const std::string mode = answer_mode(f[4]); mode != MODE_SELF) out["mode"] = mode;
  return out;
}


}  // namespace

// The form has at most six significant digits, so the buffer is ample for any double.
std::string rate_text(double rate) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", rate);
  return buf;
}

json bootstrap(const Collection& collection) {
  int64_t total = 0, tests = 0;
  std::string voice;
  double rate = 0;
  long long per_day = 0;
  std::string hides;
  json prefs = json::object();
  {
    // These reads share one connection, which is closed before the reply is put together.
    auto db = collection.connect();
    total = card_count(db);
    tests = record_count(db);
    voice = get_pref(db, PREF_VOICE, collection.settings().speak_voice);
    rate = norm_rate(json(get_pref(db, PREF_RATE)));
    per_day = new_per_day(collection, db);
    hides = sheet_hides(db);
    for (const char* kind : {KIND_WORD, KIND_EXAMPLE}) {
      std::string stored = get_pref(db, pref_key(kind));
      // A kind with nothing stored gets no entry at all, rather than one with empty fields.
      if (!stored.empty()) prefs[kind] = parse_conditions(stored);
    }
  }
  const StudySettings& ini = collection.settings();
  // norm_rate gives 0 for a stored rate that is blank or that it does not accept.
  if (rate == 0) rate = ini.speak_rate;
  std::string lang = ini.speak_lang;
  // Only a blank language is replaced; other text goes to the page as it stands.
  if (core::trim(lang).empty()) lang = "en-US";

  json levels = json::array();
  for (const auto& l : LEVELS) levels.push_back(l);
  // speak_rate is the rate in use, while speak_rate_ini is the settings file's own, so the page
  // has both at hand.
  json cfg = {
      {"speak_lang", lang},
      {"speak_rate", rate},
      {"speak_rate_ini", ini.speak_rate},
      {"rate_min", RATE_MIN},
      {"rate_max", RATE_MAX},
      {"speak_voice", voice},
      {"speak_voice_ini", ini.speak_voice},
      {"speak_auto", ini.speak_auto},
      {"speak_leadin", ini.speak_leadin},
      {"test_count", ini.test_count},
      {"list_chunk", ini.list_chunk},
      {"zoom", stored_zoom(collection)},
  };
  return json{
      {"app", APP_TITLE},       {"version", APP_VERSION},
      {"levels", levels},       {"today", core::format_local(collection.now(), core::DATE_FMT)},
      {"level_min", LEVEL_MIN}, {"level_max", LEVEL_MAX},
      {"test_pref", prefs},     {"total", total},
      {"tests", tests},         {"cfg", cfg},
      {"new_per_day", per_day}, {"sheet_hides", hides},
  };
}

// An empty name is stored like any other and stands for the automatic voice, in the log as in the
// message.
json save_voice(const Collection& collection, const json& name) {
  std::string voice = core::trim(core::json_text(name));
  {
    auto db = collection.connect();
    set_pref(db, PREF_VOICE, voice, collection.now_text());
  }
  log_write(LOG_VOICE + (voice.empty() ? std::string(VOICE_AUTO) : voice));
  std::string message = voice.empty() ? MSG_VOICE_AUTO : core::fill(MSG_VOICE_SET, {voice});
  return json{{"ok", true}, {"voice", voice}, {"message", message}};
}

json save_test_pref(const Collection& collection, const json& kind, const json& order, const json& pick,
                    const json& count, const json& level, const json& mode) {
  // The fields must stay in the order parse_conditions reads. Only the count is trimmed; the other
  // texts are stored as they come.
  std::string value = core::json_text(order) + '\t' + core::json_text(pick) + '\t' +
                      core::trim(core::json_text(count)) + '\t' + core::json_text(level);
  if (const std::string m = answer_mode(core::json_text(mode)); m != MODE_SELF) value += '\t' + m;
  auto db = collection.connect();
  set_pref(db, pref_key(kind_of(kind)), value, collection.now_text());
  return json{{"ok", true}};
}

// Gives an empty object when nothing was saved for the kind, where a saved line gives at least its
// four fields.
json test_pref(const Collection& collection, const json& kind) {
  std::string stored;
  {
    auto db = collection.connect();
    stored = get_pref(db, pref_key(kind_of(kind)));
  }
  return stored.empty() ? json::object() : parse_conditions(stored);
}

json save_rate(const Collection& collection, const json& rate) {
  // Null, false and the number 0 all ask for the settings file's rate again; blank text ends up
  // the same way, since raw is then empty too.
  bool reset_value = rate.is_null() || (rate.is_boolean() && !rate.get<bool>()) ||
                     (rate.is_number() && rate.get<double>() == 0);
  std::string raw = reset_value ? "" : core::trim(core::json_text(rate));
  double value = norm_rate(json(raw));
  // A reset and a refused rate both come out as 0; only the text tells them apart. The refusal
  // returns before anything is stored, so the earlier rate stays.
  if (!raw.empty() && value == 0) {
    char buf[128];
    std::snprintf(buf, sizeof buf, MSG_RATE_RANGE, RATE_MIN, RATE_MAX);
    return json{{"ok", false}, {"message", buf}};
  }
  // The checked value is stored in rate_text's form and not as it was typed; an empty text records
  // the reset.
  std::string stored = value == 0 ? "" : rate_text(value);
  {
    auto db = collection.connect();
    set_pref(db, PREF_RATE, stored, collection.now_text());
  }
  log_write(LOG_RATE + (value == 0 ? std::string(RATE_FROM_INI) : stored));
  std::string message = value == 0 ? MSG_RATE_RESET : core::fill(MSG_RATE_SET, {stored});
  // A rate of 0 in the reply means that the settings file's rate applies again.
  return json{{"ok", true}, {"message", message}, {"rate", value}};
}

}  // namespace lexo
