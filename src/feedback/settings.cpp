#include "feedback/settings.h"
#include "core/yes_no.h"

#include "core/codec.h"
#include "core/ini.h"
#include "core/paths.h"
#include "core/text.h"

#include <fstream>
#include <mutex>
#include <sstream>

namespace feedback {

const std::vector<std::pair<std::string, std::string>> DEFAULTS = {
    {"app_name", ""},
    {"app_version", ""},
    {"mail_method", "下書き"},
    {"mail_to", ""},
    {"mail_cc", ""},
    {"mail_from", ""},
    {"mail_subject", "[{種別}] {アプリ}{版} {標題}"},
    {"smtp_server", ""},
    {"smtp_port", "25"},
    {"smtp_security", "なし"},
    {"smtp_user", ""},
    {"smtp_password", ""},
    {"teams_url", ""},
    {"teams_format", "自動"},
    {"send_mail", "はい"},
    {"send_teams", "はい"},
    {"save_dir", ""},
    {"proxy", ""},
};

const std::map<std::string, std::vector<std::string>> ALIASES = {
    {"app_name", {"アプリ名"}},
    {"app_version", {"バージョン", "版"}},
    {"mail_method", {"メールの送り方", "送り方"}},
    {"mail_to", {"宛先", "メール宛先"}},
    {"mail_cc", {"CC", "写し"}},
    {"mail_from", {"差出人"}},
    {"mail_subject", {"件名"}},
    {"smtp_server", {"SMTPサーバ", "サーバ"}},
    {"smtp_port", {"SMTPポート", "ポート"}},
    {"smtp_security", {"SMTP暗号化", "暗号化"}},
    {"smtp_user", {"SMTPユーザー"}},
    {"smtp_password", {"SMTPパスワード"}},
    {"teams_url", {"TeamsのURL", "Webhook", "WebhookURL"}},
    {"teams_format", {"Teamsの形"}},
    {"send_mail", {"メールに送る"}},
    {"send_teams", {"Teamsに送る"}},
    {"save_dir", {"控えの置き場所", "控え"}},
    {"proxy", {"プロキシ"}},
};

const std::vector<std::string> SECTIONS = {"settings", "設定", "Settings", "SETTINGS", "feedback", "問合せ"};

namespace {

std::mutex g_mutex;
SettingsPtr g_config;
std::filesystem::path g_program_dir;

std::vector<std::string> names_of(const std::string& key) {
  std::vector<std::string> names{key};
  auto it = ALIASES.find(key);
  if (it != ALIASES.end()) names.insert(names.end(), it->second.begin(), it->second.end());
  return names;
}

// The first present section holding any of the key's names decides; within it the
// first name (in name order) wins. Throws core::IniError for an unreadable value.
std::optional<std::string> lookup(const core::IniData& ini, const std::string& key) {
  auto names = names_of(key);
  for (const auto& section : SECTIONS) {
    if (!ini.has_section(section)) continue;
    for (const auto& name : names)
      if (auto v = ini.get(section, name)) return v;
  }
  return std::nullopt;
}

std::optional<std::string> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

Settings defaults_record(const std::string& path) {
  Settings s;
  for (const auto& [k, v] : DEFAULTS) s.values[k] = v;
  s._path = path;
  s._state = STATE_MISSING + path;
  return s;
}

bool is_word_of(std::string_view text, std::initializer_list<const char*> words) {
  std::string w = core::to_lower(core::trim(text));
  for (const char* x : words)
    if (w == x) return true;
  return false;
}

}  // namespace

const std::string& Settings::operator[](const std::string& key) const {
  static const std::string empty;
  auto it = values.find(key);
  return it == values.end() ? empty : it->second;
}

void set_program_dir(const std::filesystem::path& dir) {
  std::lock_guard lock(g_mutex);
  g_program_dir = dir;
}

std::filesystem::path program_dir() {
  std::lock_guard lock(g_mutex);
  return g_program_dir.empty() ? core::exe_path().parent_path() : g_program_dir;
}

std::string config_path() {
  auto dir = program_dir();
  std::filesystem::path candidates[] = {dir / CONFIG_NAME, dir / "_internal" / CONFIG_NAME};
  for (const auto& c : candidates) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(c, ec)) return c.string();
  }
  return candidates[0].string();
}

std::string clean_value(std::string_view raw) {
  std::string v = core::trim(raw);
  for (char q : {'"', '\''}) {
    size_t b = v.find_first_not_of(q);
    if (b == std::string::npos) {
      v.clear();
      continue;
    }
    size_t e = v.find_last_not_of(q);
    v = v.substr(b, e - b + 1);
  }
  return v;
}

Settings load_settings() {
  std::string path = config_path();
  Settings s = defaults_record(path);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return s;

  auto bytes = read_bytes(path);
  std::optional<std::string> text;
  if (bytes) {
    if (auto d = core::decode_user_text(*bytes)) text = core::normalize_newlines(d->text);
  }
  if (!text) {
    s._state = STATE_UNREADABLE + path;
    return s;
  }

  auto parsed = core::parse_ini(*text, core::INI_STRICT);
  std::string error = parsed.error;
  std::map<std::string, std::string> found;
  if (error.empty()) {
    try {
      for (const auto& [key, fallback] : DEFAULTS)
        if (auto v = lookup(parsed.data, key)) found[key] = clean_value(*v);
    } catch (const core::IniError& e) {
      error = e.what();
    }
  }
  if (!error.empty()) {
    s._state = STATE_FAILED + error;
    return s;
  }
  for (auto& [k, v] : found) s.values[k] = std::move(v);
  s._state = STATE_LOADED + path;
  return s;
}

SettingsPtr reload_config() {
  auto fresh = std::make_shared<const Settings>(load_settings());
  std::lock_guard lock(g_mutex);
  g_config = fresh;
  return fresh;
}

SettingsPtr current_config() {
  {
    std::lock_guard lock(g_mutex);
    if (g_config) return g_config;
  }
  return reload_config();
}

bool _as_bool(std::string_view text, bool fallback) { return core::yes_no(text).value_or(fallback); }

std::string _mail_method(std::string_view text) {
  if (is_word_of(text, {"smtp", "直接", "直接送信", "送信"})) return "smtp";
  if (is_word_of(text, {"eml", "ファイル", "下書きファイル"})) return "eml";
  return "draft";
}

std::string mail_method_label(const std::string& method) {
  if (method == "smtp") return "SMTP で直接送信";
  if (method == "eml") return "下書きファイルを開く";
  return "下書きを開く";
}

}  // namespace feedback
