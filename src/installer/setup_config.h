// The setup program's identity, its own optional settings file and what it installs.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace installer {

inline constexpr const char* APP_NAME = "Mirulen";
inline constexpr const char* EXE_NAME = "lexo_app";
inline constexpr const char* INSTALLER_VERSION = "1.1.0";
inline constexpr const char* DEFAULT_INSTALL_DIR = "$HOME/.local/share/Mirulen";
inline constexpr const char* VERSION_FILE = "app_version.txt";
inline constexpr const char* PAYLOAD_FOLDER = "payload";
// The application's icon: its name in the icon theme, and the theme folder of its renderings
// inside the application tree, which install copies into the user's icon theme.
inline constexpr const char* ICON_NAME = "mirulen";
inline constexpr const char* ICON_THEME_IN_TREE = "_internal/icons/hicolor";

// The user's settings and records: kept on reinstall, never removed by uninstall.
inline const std::vector<std::string> PROTECTED = {"lexo_app.ini", "lexo.db", "lexo_app.log", "feedback.ini"};
// Kept files that receive new keys, and which of their sections.
inline const std::vector<std::pair<std::string, std::vector<std::string>>> INI_MERGE_SECTIONS = {
    {"lexo_app.ini", {"settings"}}};

using Settings = std::map<std::string, std::string>;
// Keys of the "settings" section and their defaults.
extern const std::vector<std::pair<std::string, std::string>> DEFAULTS;

// True for "1", "true", "yes", "on", "はい" (trimmed, any case).

// The application's version as shown by the setup page; empty when the file is missing.
std::string app_version_text();
// The text the build writes into app_version.txt: "v1.7.11（1.7.11.008_...）".
std::string make_version_text(std::string_view version, std::string_view build);

// The folder holding the application tree to install, if it exists.
std::optional<std::filesystem::path> payload_dir();

// The settings file beside the setup program: its name with the extension ".ini".
std::filesystem::path settings_path();
struct LoadedSettings {
  Settings settings;
  std::filesystem::path path;
};
// DEFAULTS overlaid with the "settings" section of the file, values taken literally.
LoadedSettings load_ini(const std::filesystem::path& path = settings_path());

}  // namespace installer
