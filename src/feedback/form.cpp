/*
 * Keeps what the host handed over and combines it with the settings and the payload into report
 * fields and the form description. setup stores the host's facts under a mutex and readers take a
 * copy of them. For the app name and version, a payload value wins over the settings, and the
 * settings win over the host's value. info reloads the settings and uses that one snapshot for the
 * values it takes from them, so readiness and preselected channels agree.
 */
#include "feedback/form.h"

#include "feedback/archive.h"

#include "core/runtime.h"
#include "core/clock.h"
#include "core/paths.h"
#include "core/text.h"

#include <unicode/uchar.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

namespace feedback {

// The first entry doubles as the default kind in _fields.
const std::vector<std::string> KINDS = {"問合せ", "要望", "不具合"};

const std::vector<std::pair<std::string, std::string>> TEMPLATES = {
    {"問合せ",
     "＜どの場面ですか＞\n\n\n＜こうなると思っていました＞\n\n\n＜実際はこうなっていました＞\n\n\n"
     "＜聞きたいこと＞\nこれを避けるには、どうしたらよいでしょうか。\n"},
    {"要望", "＜どの場面ですか＞\n\n\n＜追加してほしい機能＞\n\n\n＜あると、どう良くなりますか＞\n\n"},
    {"不具合", "＜事象＞\n\n\n＜期待していた結果＞\n\n\n＜実際の結果＞\n\n\n＜再現の手順＞\n1. \n2. \n3. \n"},
};

const std::vector<std::pair<std::string, std::string>> LABELS = {
    {"app", "【対象アプリ名】"},  {"version", "【バージョン　】"}, {"feature", "【対象機能　　】"},
    {"kind", "【種別　　　　】"}, {"title", "【標題　　　　】"},
};

namespace {

inline constexpr const char* REASON_NO_TO = "宛先（mail_to）が未設定です";
inline constexpr const char* REASON_NO_SERVER = "SMTP サーバ（smtp_server）が未設定です";
inline constexpr const char* FALLBACK_APP = "アプリ";

struct HostState {
  std::string app, version, screen;
  Rows extra;
};

// Guards g_host. It is not recursive, so no code holding it may call host_state().
std::mutex g_mutex;
HostState g_host;

// Returns a copy, so callers can use the texts and rows after the lock is released.
HostState host_state() {
  std::lock_guard lock(g_mutex);
  return g_host;
}

std::optional<std::string> host_name() {
  // Zero-filled, with the last byte withheld from gethostname, so the name is terminated even when
  // it is cut off.
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return std::nullopt;
  return std::string(buf);
}

std::optional<std::string> login_name() {
  for (const char* var : {"LOGNAME", "USER", "LNAME", "USERNAME"})
    if (const char* v = std::getenv(var); v && *v) return std::string(v);
  return std::nullopt;
}

std::optional<std::string> os_text() {
  struct utsname u;
  if (uname(&u) != 0) return std::nullopt;
  return std::string(u.sysname) + " " + u.release + " (" + u.version + ")";
}

// An empty reason means ready. Only "smtp" needs a server, while the recipient is required for
// every method. The pointer may be null when the caller wants just the answer.
bool mail_ready(const Settings& cfg, std::string* reason) {
  std::string r;
  if (core::trim(cfg["mail_to"]).empty())
    r = REASON_NO_TO;
  else if (_mail_method(cfg["mail_method"]) == "smtp" && core::trim(cfg["smtp_server"]).empty())
    r = REASON_NO_SERVER;
  if (reason) *reason = r;
  return r.empty();
}

}  // namespace

std::optional<std::string> payload_text(const json& payload, const char* key) {
  if (!payload.is_object()) return std::nullopt;
  auto it = payload.find(key);
  if (it == payload.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  // Numbers are accepted as text, so 12 becomes "12"; booleans, null, arrays and objects fall
  // through to nullopt.
  if (it->is_number()) return it->dump();
  return std::nullopt;
}

json setup(const std::string& app, const std::string& version, const std::string& screen,
           const std::optional<Rows>& extra) {
  {
    std::lock_guard lock(g_mutex);
    if (!app.empty()) g_host.app = app;
    if (!version.empty()) g_host.version = version;
    if (!screen.empty()) g_host.screen = screen;
    if (extra && !extra->empty()) g_host.extra = *extra;
  }
  // Runs after the block above has released the lock: info() calls host_state(), which would
  // otherwise deadlock on the same mutex.
  return info();
}

// Order of preference: the settings, the host's name, the process's short name, then a fixed word,
// so the result is not empty.
std::string app_name(const Settings& cfg) {
  if (!cfg["app_name"].empty()) return cfg["app_name"];
  auto host = host_state();
  if (!host.app.empty()) return host.app;
  if (program_invocation_short_name && *program_invocation_short_name) return program_invocation_short_name;
  return FALLBACK_APP;
}

std::string app_version(const Settings& cfg) {
  if (!cfg["app_version"].empty()) return cfg["app_version"];
  return host_state().version;
}

std::string app_name() { return app_name(*current_config()); }
std::string app_version() { return app_version(*current_config()); }
std::string setup_screen() { return host_state().screen; }

// A fact that can't be read leaves its row out instead of showing an empty value. The host's extra
// rows go between the runtime and the time.
Rows env_lines() {
  Rows rows;
  if (auto v = host_name()) rows.push_back({"PC名", *v});
  if (auto v = login_name()) rows.push_back({"ユーザー名", *v});
  if (auto v = os_text()) rows.push_back({"OS", *v});
  if (auto exe = core::exe_path(); !exe.empty()) rows.push_back({"実行体", exe.string()});
  rows.push_back({"ランタイム", core::runtime_version()});
  for (const auto& r : host_state().extra) rows.push_back(r);
  rows.push_back({"日時", core::format_local(core::now_dt(), "%Y/%m/%d %H:%M:%S")});
  return rows;
}

int display_width(std::string_view text) {
  int w = 0;
  for (size_t i = 0; i < text.size();) {
    // next_char advances i, which is what moves the loop forward.
    char32_t c = core::next_char(text, i);
    int eaw = u_getIntPropertyValue(UChar32(c), UCHAR_EAST_ASIAN_WIDTH);
    // Ambiguous characters count as two columns, as in East Asian fonts. "PC名" is 1 + 1 + 2 = 4.
    w += (eaw == U_EA_FULLWIDTH || eaw == U_EA_WIDE || eaw == U_EA_AMBIGUOUS) ? 2 : 1;
  }
  return w;
}

std::string _pad(std::string_view text, int width) {
  std::string out(text);
  int w = display_width(text);
  // Each ideographic space fills two columns, so the count is rounded up: "PC名" at width 12 gets
  // (12 - 4 + 1) / 2 = 4 spaces, while a 3-column name gets 5 and ends at 13. Names already wide
  // enough are returned unchanged.
  for (int n = w < width ? (width - w + 1) / 2 : 0; n > 0; --n) out += "\u3000";
  return out;
}

Fields _fields(const json& payload, const Settings& cfg) {
  // Turns an empty text into a missing one, so that value_or supplies the fallback for both.
  auto given = [&](const char* key) -> std::optional<std::string> {
    auto v = payload_text(payload, key);
    if (v && v->empty()) return std::nullopt;
    return v;
  };
  Fields f;
  f.kind = core::trim(given("kind").value_or(""));
  if (f.kind.empty()) f.kind = KINDS[0];

  std::string version = core::trim(given("version").value_or(app_version(cfg)));
  std::string screen = core::trim(given("screen").value_or(setup_screen()));
  // Version "1.2" with screen "A" becomes "1.2（A）"; without a version the screen stands alone.
  if (!screen.empty()) version = version.empty() ? screen : version + "（" + screen + "）";
  f.version = version;
  f.app = core::trim(given("app").value_or(app_name(cfg)));
  f.feature = core::trim(given("feature").value_or(""));
  f.title = core::trim(given("title").value_or(""));
  return f;
}

std::string _host_of(std::string_view url) {
  std::string u = core::trim(url);
  std::string lower;
  for (char c : u.substr(0, 8)) lower += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  size_t start;
  if (lower.rfind("http://", 0) == 0)
    start = 7;
  else if (lower.rfind("https://", 0) == 0)
    start = 8;
  else
    return "";
  // Everything up to the next slash is kept, including a port; without a slash the rest of the
  // text is taken.
  size_t end = u.find('/', start);
  return u.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

json info() {
  auto cfg = reload_config();
  std::string reason;
  bool ready = mail_ready(*cfg, &reason);
  std::string method = _mail_method((*cfg)["mail_method"]);
  bool teams_ready = !core::trim((*cfg)["teams_url"]).empty();

  json templates = json::object();
  // json is nlohmann's ordered_json, so the kinds keep the order of TEMPLATES.
  for (const auto& [kind, text] : TEMPLATES) templates[kind] = text;
  json labels = json::array();
  for (const auto& [field, label] : LABELS) labels.push_back(label);
  json env = json::array();
  for (const auto& r : env_lines()) env.push_back({{"name", r.name}, {"value", r.value}});

  json o;
  o["module"] = MODULE_VERSION;
  o["app"] = app_name(*cfg);
  o["version"] = app_version(*cfg);
  o["screen"] = setup_screen();
  o["kinds"] = KINDS;
  o["templates"] = templates;
  o["labels"] = labels;
  o["mail_ready"] = ready;
  o["mail_reason"] = reason;
  o["mail_to"] = core::trim((*cfg)["mail_to"]);
  o["mail_cc"] = core::trim((*cfg)["mail_cc"]);
  o["mail_method"] = method;
  o["mail_method_label"] = mail_method_label(method);
  o["teams_ready"] = teams_ready;
  o["teams_host"] = _host_of((*cfg)["teams_url"]);
  // A channel is preselected only if its setting is on, which is the default passed here, and it
  // is also ready to use.
  o["send_mail"] = _as_bool((*cfg)["send_mail"], true) && ready;
  o["send_teams"] = _as_bool((*cfg)["send_teams"], true) && teams_ready;
  o["config"] = cfg->_path;
  o["config_state"] = cfg->_state;
  o["save_dir"] = _save_dir(*cfg);
  o["env"] = env;
  return o;
}

}  // namespace feedback
