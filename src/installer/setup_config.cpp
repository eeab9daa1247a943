/*
 * Supplies the setup program's settings, version text and payload location. load_ini lays the
 * settings file over DEFAULTS, while app_version_text and payload_dir look under resource_dir and
 * so depend on the extraction folder being set first. Missing or unreadable files lead to
 * defaults, an empty text or nullopt rather than an exception.
 */
#include "installer/setup_config.h"
#include "core/yes_no.h"

#include <iostream>
#include <system_error>

#include "core/codec.h"
#include "core/fill.h"
#include "core/ini.h"
#include "core/paths.h"
#include "core/text.h"
#include "installer/resources.h"

namespace fs = std::filesystem;

namespace installer {

const std::vector<std::pair<std::string, std::string>> DEFAULTS = {
    {"install_dir", DEFAULT_INSTALL_DIR},
    {"desktop_shortcut", "true"},
    {"startmenu_shortcut", "true"},
    {"autostart", "false"},
    {"keep_settings", "true"},
};

namespace {

constexpr const char* LOG_SETTINGS_UNREADABLE = "設定ファイルを読めないため既定の設定で進めます: %s（%s）";
constexpr const char* LOG_SETTINGS_NOT_UTF8 = "設定ファイルが UTF-8 ではないため既定の設定で進めます: %s";

}  // namespace


// "1.2.3" with build "7" gives "v1.2.3（7）"; "V2" with an empty build stays "V2".
std::string make_version_text(std::string_view version, std::string_view build) {
  std::string text(version);
  if (text.empty() || (text[0] != 'v' && text[0] != 'V')) text = "v" + text;
  if (!build.empty()) text += "（" + std::string(build) + "）";
  return text;
}

std::string app_version_text() {
  try {
    auto text = core::decode_utf8(core::read_file(resource_dir() / VERSION_FILE));
    return text ? core::trim(*text) : "";
  } catch (const std::exception&) {
    return "";
  }
}

std::optional<fs::path> payload_dir() {
  fs::path p = resource_dir() / PAYLOAD_FOLDER;
  std::error_code ec;
  if (fs::is_directory(p, ec)) return p;
  return std::nullopt;
}

fs::path settings_path() {
  fs::path exe = core::exe_path();
  return exe.replace_extension(".ini");
}

LoadedSettings load_ini(const fs::path& path) {
  LoadedSettings out{{}, path};
  // Filled in first, so that every early return below still hands out a complete set.
  for (const auto& [k, v] : DEFAULTS) out.settings[k] = v;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return out;
  std::optional<std::string> text;
  try {
    text = core::decode_utf8(core::read_file(path));
  } catch (const std::exception& e) {
    std::cerr << core::fill(LOG_SETTINGS_UNREADABLE, {path.string(), e.what()}) << std::endl;
    return out;
  }
  if (!text) {
    std::cerr << core::fill(LOG_SETTINGS_NOT_UTF8, {path.string()}) << std::endl;
    return out;
  }
  auto parsed = core::parse_ini(*text, core::INI_LENIENT);
  // Without this section the file's default entries are ignored as well.
  if (!parsed.data.has_section("settings")) return out;
  // Defaults go in before the section's own entries, so the latter win for the same key.
  for (const auto& [k, v] : parsed.data.defaults()) out.settings[k] = core::trim(v);
  for (const auto& section : parsed.data.sections()) {
    if (section.name != "settings") continue;
    for (const auto& [k, v] : section.entries) out.settings[k] = core::trim(v);
  }
  return out;
}

}  // namespace installer
