// The application's identity, its settings file, the derived locations and the resource folders.
#pragma once

#include "lexo_app/settings/version.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lexo {

inline constexpr const char* APP_TITLE = "Mirulen";
inline constexpr const char* HTML_NAME = "lexo.html";
inline constexpr const char* MANUAL_NAME = "Mirulen_手引書.md";
inline constexpr const char* SEED_CSV = "初期単語.csv";
// The icon's name in the desktop's icon theme; the shipped renderings lie in a theme folder
// "icons/hicolor" among the resource folders.
inline constexpr const char* APP_ICON = "mirulen";

// The 22 known settings keys with their defaults, in order.
extern const std::vector<std::pair<std::string, std::string>> DEFAULTS;
// The settings in force: written only during start-up, read from any thread afterwards.
extern std::map<std::string, std::string> CONF;

// Program folder and executable stem. Fixed at start; tools and tests may set them
// before anything else runs (lexo_cli --base).
std::filesystem::path base_dir();
std::string base_stem();
void set_base_dir(const std::filesystem::path& dir);
void set_base_stem(const std::string& stem);
// The built-in resources folder ("_internal" beside the executable), or nullopt.
std::optional<std::filesystem::path> bundle_dir();

// Resets CONF to DEFAULTS and reads the settings file; returns its path.
std::filesystem::path load_config();
std::filesystem::path config_path();

const std::string& conf(const std::string& key);
bool conf_bool(const std::string& key);
long long conf_int(const std::string& key, long long fallback);
double conf_float(const std::string& key, double fallback);
std::filesystem::path path_of(const std::string& key, const std::string& default_name);

std::filesystem::path db_path();
std::filesystem::path export_dir();  // created on every call
std::filesystem::path backup_dir();  // created on every call
std::filesystem::path log_dir();
std::filesystem::path log_path();

std::vector<std::filesystem::path> html_dirs();
std::optional<std::filesystem::path> find_html();
std::optional<std::filesystem::path> find_manual();
// The icon's PNG renderings from the first resource folder that has them, smallest first.
std::vector<std::filesystem::path> app_icon_files();

}  // namespace lexo
