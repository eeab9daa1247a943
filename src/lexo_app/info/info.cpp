/*
 * Gathers what the help area shows and makes the database backup. The views ask the settings, the
 * collection and the file system afresh on each call and pack the answers into JSON. about reaches
 * the window's version through the method table, while data_status reads its figures over one
 * connection and then adds the speech line and the log's tail. backup is the one that writes a
 * file, and it logs the result.
 */
#include "lexo_app/info/info.h"

#include "core/clock.h"
#include "core/codec.h"
#include "core/fill.h"
#include "core/paths.h"
#include "core/replace_file.h"
#include "core/runtime.h"
#include "core/text.h"
#include "lexo_app/exchange/csv_import.h"
#include "lexo_app/settings/config.h"
#include "lexo_app/settings/log.h"
#include "lexo_app/store/db.h"
#include "lexo_app/store/figures.h"
#include "lexo_app/study/prefs.h"

#include <algorithm>
#include <filesystem>

namespace lexo {

namespace fs = std::filesystem;

namespace {

constexpr const char* NO_VERSION = "版が分かりません";
constexpr const char* NOT_FOUND = "（見つかりません）";
constexpr const char* NOTE_PACKAGED = "lexo_app ＋ _internal（1フォルダ版）";
constexpr const char* NOTE_SOURCE = "ソースのまま実行中";
constexpr const char* NOTE_BUILT_IN_PAGE = "プログラムに内蔵された版";
constexpr const char* NOTE_PAGE_BESIDE = "プログラムの隣にある版（内蔵版より優先されます）";
constexpr const char* MANUAL_MISSING = "手引書（%s）が見つかりません。\nこのアプリと同じフォルダに置いてください。";
constexpr const char* UNREADABLE = "読めません: ";
constexpr const char* NO_RECORDS_YET = "まだ記録がありません";
constexpr const char* BACKED_UP = "控えを取りました: ";
constexpr size_t STATUS_LOG_LINES = 30;

// An empty path stands for "not found" and is false at once; a path that cannot be examined also
// counts as absent.
bool exists(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::exists(p, ec);
}

json location(const std::string& label, const std::string& path, const std::string& note, bool primary) {
  return json{{"label", label},
              {"path", path.empty() ? NOT_FOUND : path},
              {"note", note},
              {"exists", exists(path)},
              {"primary", primary}};
}

// The result is an ordered JSON object, so the keys keep the order in which the counts are walked.
json counts_object(const Counts& counts) {
  json out = json::object();
  for (const auto& [k, v] : counts) out[k] = v;
  return out;
}

// A voice or rate chosen on screen wins over the ini file. With stored voice "A" and ini voice "B"
// the line names "A"; with neither it says the voice is automatic.
std::string speak_line(const std::string& stored_voice, double stored_rate) {
  std::string lang = core::trim(conf("speak_lang"));
  if (lang.empty()) lang = "en-US";
  // A stored rate of 0 means none was chosen, so the ini figure is taken, or 0.9 without one. The
  // same test below decides which source the line names.
  double rate = stored_rate != 0 ? stored_rate : conf_float("speak_rate", 0.9);
  std::string voice_ini = core::trim(conf("speak_voice"));
  std::string voice = !stored_voice.empty() ? "画面で選んだ声 " + stored_voice
                      : !voice_ini.empty()  ? "ini の声 " + voice_ini
                                            : "声は自動";
  return lang + "／速さ " + rate_text(rate) + "（" + (stored_rate != 0 ? "画面で選んだ" : "ini のとおり") +
         "）／助走 " + std::to_string(conf_int("speak_leadin", 15)) + " 秒／" + voice;
}

}  // namespace

json ping() { return json{{"ok", true}, {"app", APP_TITLE}, {"version", APP_VERSION}}; }

// A null window and a blank version both give the fall-back text, so the result is never empty.
std::string host_version(host::Window* window) {
  std::string v = window ? core::trim(window->host().version()) : "";
  return v.empty() ? NO_VERSION : v;
}

json about(const bridge::Registry& methods, const Collection& collection) {
  bool frozen = bundle_dir().has_value();
  auto page = find_html();
  // Compares paths, not contents. With the base folder /opt/x, a page at /opt/x/in/p.html differs
  // from /opt/x/p.html and is noted as built in.
  std::string page_note = page && *page != base_dir() / page->filename() ? NOTE_BUILT_IN_PAGE : NOTE_PAGE_BESIDE;
  auto seed = find_seed_csv();
  auto manual_path = find_manual();
  // Turns a missing path into an empty string, which location shows as not found.
  auto text = [](const std::optional<fs::path>& p) { return p ? p->string() : std::string(); };

  json rows = json::array();
  rows.push_back(
      location("いま動いている実行ファイル", core::exe_path().string(), frozen ? NOTE_PACKAGED : NOTE_SOURCE, true));
  rows.push_back(location("そのフォルダ", base_dir().string(), "", false));
  rows.push_back(location("表示に使っている画面HTML", text(page), page_note, false));
  rows.push_back(location("単語とテストの記録（データベース）", collection.database().string(), "", false));
  rows.push_back(location("設定ファイル", config_path().string(), "", false));
  rows.push_back(location("動作の記録", log_path().string(), "", false));
  rows.push_back(location("書き出し先", export_dir().string(), "", false));
  rows.push_back(location("控えの置き場所", backup_dir().string(), "", false));
  rows.push_back(location("初期単語（まだ空のときだけ取り込みます）", text(seed), "", false));
  rows.push_back(location("使っている手引書", text(manual_path), "", false));
  return json{{"app", APP_TITLE},
              {"version", APP_VERSION},
              {"frozen", frozen},
              {"runtime_version", core::runtime_version()},
              {"webview_version", methods.call_private("_host_version", json::array())},
              {"rows", std::move(rows)}};
}

json manual() {
  auto path = find_manual();
  if (!path) return json{{"ok", false}, {"path", ""}, {"message", core::fill(MANUAL_MISSING, {MANUAL_NAME})}};
  std::string bytes;
  try {
    bytes = core::read_file(*path);
  } catch (const std::exception& e) {
    return json{{"ok", false}, {"path", path->string()}, {"message", UNREADABLE + std::string(e.what())}};
  }
  std::string text;
  // Strict UTF-8 comes first because CP932 text seldom passes as valid UTF-8, while UTF-8 bytes
  // can often be read as CP932 and would come out garbled. The lossy decoding is last, so a manual
  // with stray bytes is still shown.
  if (auto u = core::decode_utf8(bytes))
    text = std::move(*u);
  else if (auto s = core::decode_cp932(bytes))
    text = std::move(*s);
  else
    text = core::decode_utf8_lossy(bytes);
  return json{{"ok", true}, {"path", path->string()}, {"text", text}};
}

json data_status(const Collection& collection) {
  json status = json::object();
  // Declared outside the block because speak_line needs them after the connection is gone.
  std::string voice;
  double rate = 0;
  {
    // The inner block ends the connection's life before the seed file and the log are looked at.
    auto db = collection.connect();
    status["db"] = collection.database().string();
    const Figures f = figures(db, core::format_local(collection.now(), core::DATE_FMT));
    status["total"] = f.cards;
    status["checked"] = f.checked;
    status["regs"] = f.reg_nos;
    json per_level = counts_object(f.cards_per_level);
    // Cards without a level are counted under the empty key. It is read first and then erased, so
    // {"A": 3, "": 2} gives no_level 2 and per_level_word {"A": 3}.
    int64_t no_level = per_level.contains("") ? per_level[""].get<int64_t>() : 0;
    per_level.erase("");
    status["per_level_word"] = std::move(per_level);
    status["no_level"] = no_level;
    status["with_ex"] = f.with_example;
    status["tests"] = f.records;
    status["first"] = f.first_record;
    status["last"] = f.last_record;
    status["per_kind"] = counts_object(f.records_per_kind);
    json by_grade = counts_object(f.records_per_grade);
    json per_grade = json::object();
    // Grades named in LEVELS go in first, in that order. The next loop adds the rest; setting a
    // key already there keeps its place. With LEVELS A, B and counts x, B, A the result is A, B,
    // x.
    for (const auto& l : LEVELS)
      if (by_grade.contains(l)) per_grade[l] = by_grade[l];
    for (const auto& [k, v] : by_grade.items()) per_grade[k] = v;
    status["per_level"] = std::move(per_grade);
    status["today"] = f.records_on_day;
    voice = get_pref(db, "speak_voice");
    rate = norm_rate(json(get_pref(db, "speak_rate")));
  }
  status["export_dir"] = export_dir().string();
  auto seed = find_seed_csv();
  status["seed"] = seed ? seed->string() : std::string();
  status["speak"] = speak_line(voice, rate);
  status["log"] = log_tail(STATUS_LOG_LINES);
  return status;
}

json backup(const Collection& collection) {
  fs::path source = collection.database();
  std::error_code ec;
  // Before a database file exists this gives a plain answer instead of an error from the copy.
  if (!fs::is_regular_file(source, ec)) return json{{"ok", false}, {"message", NO_RECORDS_YET}};
  fs::path folder = backup_dir();
  fs::path target = folder / ("lexo_" + core::now_stamp() + ".db");
  // Each call copies into a temporary file of its own: two backups in one second share the
  // target name, and the later one replaces the earlier only once it is complete.
  core::replace_file(target, [&](const fs::path& partial) {
    copy_database(source, partial);
    // Gives the backup the database's own modification time, so its date tells when the records
    // last changed; the time of the backup is in the name. Set on the temporary file, so the
    // finished backup appears with it.
    fs::last_write_time(partial, fs::last_write_time(source));
  });
  // An exception from the copy leaves the method before this line, so only a completed backup is
  // logged.
  log_write(BACKED_UP + target.string());
  return json{
      {"ok", true}, {"message", BACKED_UP + target.string()}, {"path", target.string()}, {"folder", folder.string()}};
}

std::vector<std::string> log_tail(size_t n, const std::string& filter) {
  std::string text;
  try {
    // Decoded lossily, so one damaged byte does not cost the whole tail. A log that cannot be read
    // gives an empty list.
    text = core::decode_utf8_lossy(core::read_file(log_path()));
  } catch (const std::exception&) {
    return {};
  }
  std::vector<std::string> lines;
  size_t start = 0;
  text = core::normalize_newlines(text);
  // The "<=" lets the last piece through. For "a\nb" (size 3) start runs 0, 2, 4 and yields "a"
  // and "b"; a final newline yields one empty piece, which the blank test drops.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // The filter is a case-sensitive substring. It applies before the cut below, so n counts
    // matching lines, not lines looked at.
    if (!core::trim(line).empty() && (filter.empty() || line.find(filter) != std::string::npos))
      lines.push_back(std::move(line));
    start = end + 1;
  }
  // Drops the oldest lines: 50 lines with n = 40 lose the first 10. Without the size test, a
  // shorter list would put the iterator before the beginning.
  if (lines.size() > n) lines.erase(lines.begin(), lines.end() - static_cast<long>(n));
  return lines;
}

}  // namespace lexo
