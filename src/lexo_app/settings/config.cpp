/*
 * Holds the settings as strings in CONF and derives numbers, switches, folders and file choices
 * from them on request. load_config starts again from DEFAULTS and lays the INI file's values over
 * them; the conf functions parse at each call, and the path functions build on those and on
 * base_dir. CONF has no lock, so loading must be over before other threads read. An override of
 * the base folder or stem belongs before load_config, which finds the INI file through both.
 */
#include "lexo_app/settings/config.h"
#include "core/yes_no.h"

#include "core/codec.h"
#include "core/icon_theme.h"
#include "core/ini.h"
#include "core/paths.h"
#include "core/text.h"

#include <algorithm>
#include <mutex>

namespace fs = std::filesystem;

namespace lexo {

// Also the list of keys load_config looks up: a key missing here is not taken from the INI file,
// even when it is written there.
const std::vector<std::pair<std::string, std::string>> DEFAULTS = {
    {"db_path", ""},          {"html_name", ""},           {"export_dir", ""},
    {"backup_dir", ""},       {"speak_lang", "en-US"},     {"speak_rate", "0.9"},
    {"speak_voice", ""},      {"speak_auto", "1"},         {"speak_leadin", "15"},
    {"test_count", "20"},     {"new_per_day", "20"},       {"review_retention", "0.9"},
    {"memory_params", ""},    {"list_chunk", "1000"},      {"window_x", "38"},
    {"window_y", "38"},       {"window_width", "1180"},    {"window_height", "97%"},
    {"webview_profile", "1"}, {"webview_profile_dir", ""}, {"log", "1"},
    {"log_dir", ""},
};

// Has to stay below DEFAULTS: globals of one source file are initialised in order, so the copy
// finds the list filled.
std::map<std::string, std::string> CONF(DEFAULTS.begin(), DEFAULTS.end());

namespace {

fs::path g_base;
std::string g_stem;
std::once_flag g_identity_once;

// Fills in only what is still empty, so a folder or stem set beforehand survives and the other one
// still comes from the executable.
void init_identity() {
  std::call_once(g_identity_once, [] {
    fs::path exe = core::exe_path();
    if (g_base.empty()) g_base = exe.parent_path();
    if (g_stem.empty()) g_stem = exe.stem().string();
  });
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

fs::path base_dir() {
  init_identity();
  return g_base;
}

std::string base_stem() {
  init_identity();
  return g_stem;
}

// Made absolute at once, so a later change of the working directory does not move the program
// folder.
void set_base_dir(const fs::path& dir) { g_base = fs::absolute(dir); }
void set_base_stem(const std::string& stem) { g_stem = stem; }

std::optional<fs::path> bundle_dir() {
  fs::path p = base_dir() / "_internal";
  if (is_dir(p)) return p;
  return std::nullopt;
}

// With the stem "lexo" this is lexo.ini in the program folder.
fs::path config_path() { return base_dir() / (base_stem() + ".ini"); }

// The path comes back whether or not the file could be used; with a missing, unreadable or
// undecodable file CONF simply stays at the defaults.
fs::path load_config() {
  CONF = std::map<std::string, std::string>(DEFAULTS.begin(), DEFAULTS.end());
  fs::path path = config_path();
  if (!is_file(path)) return path;
  std::string text;
  try {
    auto bytes = core::read_file(path);
    auto decoded = core::decode_user_text(bytes);
    if (!decoded) return path;
    text = std::move(decoded->text);
  } catch (const std::exception&) {
    return path;
  }
  auto result = core::parse_ini(text, core::INI_LENIENT);
  for (const auto& [key, fallback] : DEFAULTS) {
    if (auto v = result.data.get("settings", key)) CONF[key] = core::trim(*v);
  }
  return path;
}

// Returns a reference: an unknown key gets the static empty string, and a known one refers into
// CONF, so it must not be kept across load_config, which replaces the map.
const std::string& conf(const std::string& key) {
  static const std::string empty;
  auto it = CONF.find(key);
  return it == CONF.end() ? empty : it->second;
}

bool conf_bool(const std::string& key) { return core::switch_on(conf(key)); }

// Text that does not parse gives the caller's fallback, not the entry in DEFAULTS.
long long conf_int(const std::string& key, long long fallback) { return core::parse_int(conf(key)).value_or(fallback); }

double conf_float(const std::string& key, double fallback) { return core::parse_decimal(conf(key)).value_or(fallback); }

// A blank value means default_name in the program folder, so an empty db_path gives lexo.db there.
fs::path path_of(const std::string& key, const std::string& default_name) {
  std::string v = core::trim(conf(key));
  if (v.empty()) return base_dir() / default_name;
  return fs::path(core::expand_user_and_vars(v));
}

fs::path db_path() { return path_of("db_path", "lexo.db"); }

fs::path export_dir() {
  fs::path p = path_of("export_dir", "export");
  fs::create_directories(p);
  return p;
}

fs::path backup_dir() {
  fs::path p = path_of("backup_dir", "backup");
  fs::create_directories(p);
  return p;
}

fs::path log_dir() {
  std::string v = core::trim(conf("log_dir"));
  return v.empty() ? base_dir() : fs::path(v);
}

fs::path log_path() { return log_dir() / (base_stem() + ".log"); }

// The order matters, as the searches below stop at the first folder with a match: the program
// folder leads, and the others join only when they exist and are not listed yet.
std::vector<fs::path> html_dirs() {
  std::vector<fs::path> dirs{base_dir()};
  auto add = [&](const fs::path& p) {
    if (is_dir(p) && std::find(dirs.begin(), dirs.end(), p) == dirs.end()) dirs.push_back(p);
  };
  if (auto b = bundle_dir()) add(*b);
  add(base_dir() / "_internal");
  return dirs;
}

std::vector<fs::path> app_icon_files() {
  for (const auto& dir : html_dirs()) {
    auto files = core::theme_icon_files(dir / "icons" / "hicolor", APP_ICON);
    if (!files.empty()) return files;
  }
  return {};
}

std::optional<fs::path> find_html() {
  std::string fixed = core::trim(conf("html_name"));
  if (!fixed.empty()) {
    for (const auto& dir : html_dirs()) {
      fs::path p = dir / fixed;  // an absolute name replaces the folder
      if (is_file(p)) return p;
    }
    // A configured name that is not found ends the search; no other page is opened in its place.
    return std::nullopt;
  }
  std::string stem = core::to_lower(fs::path(HTML_NAME).stem().string());
  for (const auto& dir : html_dirs()) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      std::string lower = core::to_lower(name);
      if (lower.starts_with(stem) && lower.ends_with(".html")) names.push_back(name);
    }
    if (ec || names.empty()) continue;
    // Ordered by character code, not byte: for UTF-8 the two agree.
    std::sort(names.begin(), names.end());
    // The last name in sort order wins: of lexo.html and lexo_2.html it is lexo_2.html, because
    // '_' sorts after '.'. A later folder is not consulted, even if its names sort higher.
    return dir / names.back();
  }
  return std::nullopt;
}

std::optional<fs::path> find_manual() {
  for (const auto& dir : html_dirs())
    if (is_file(dir / MANUAL_NAME)) return dir / MANUAL_NAME;
  return std::nullopt;
}

}  // namespace lexo
