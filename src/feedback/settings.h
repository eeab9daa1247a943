// feedback.ini: where it lives, how it is read, and the record the rest of the component uses.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace feedback {

inline constexpr const char* CONFIG_NAME = "feedback.ini";

// Keys with their defaults, in reading order.
extern const std::vector<std::pair<std::string, std::string>> DEFAULTS;
// Alternative names per key, tried after the key's own name.
extern const std::map<std::string, std::vector<std::string>> ALIASES;
// Sections searched, in order.
extern const std::vector<std::string> SECTIONS;

inline constexpr const char* STATE_MISSING = "見つかりません（既定値で動作）: ";
inline constexpr const char* STATE_UNREADABLE = "読めませんでした: ";
inline constexpr const char* STATE_LOADED = "読み込みました: ";
inline constexpr const char* STATE_FAILED = "読み込みに失敗しました（既定値で動作）: ";

// One complete reading of the settings file. Never changed after it is built.
struct Settings {
  std::map<std::string, std::string> values;
  std::string _path;
  std::string _state;
  // The value of a key of DEFAULTS (empty for an unknown key).
  const std::string& operator[](const std::string& key) const;
};
using SettingsPtr = std::shared_ptr<const Settings>;

// The program folder; config_path looks there and in its "_internal" folder.
// Defaults to the running executable's folder; the host may point it elsewhere.
void set_program_dir(const std::filesystem::path& dir);
std::filesystem::path program_dir();

std::string config_path();
// Builds a record from the file in place now (no shared state touched).
Settings load_settings();
// Reads afresh and makes the result the record in use.
SettingsPtr reload_config();
// The record in use; reads one first when none was read yet.
SettingsPtr current_config();

// Cleaning of one value: trim, then leading/trailing double quotes, then single quotes.
std::string clean_value(std::string_view raw);

bool _as_bool(std::string_view text, bool fallback);
// "draft", "smtp" or "eml".
std::string _mail_method(std::string_view text);
std::string mail_method_label(const std::string& method);

}  // namespace feedback
