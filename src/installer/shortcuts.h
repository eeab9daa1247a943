// Shortcuts for the current user: freedesktop .desktop entries in the desktop folder,
// the application menu and the autostart folder, and the icon theme folder they name
// their icon from.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace installer {

inline constexpr const char* SHORTCUT_EXT = ".desktop";

// "Desktop" (XDG user dir DESKTOP, else ~/Desktop), "Programs" ($XDG_DATA_HOME/applications),
// "Startup" ($XDG_CONFIG_HOME/autostart) or "Icons" ($XDG_DATA_HOME/icons/hicolor, the
// theme every desktop falls back to); empty for any other name or without a home.
std::string special_folder(std::string_view name);

// The Exec value that runs target with no arguments, quoted and escaped for a desktop entry.
std::string desktop_exec(std::string_view target);

// Writes an application entry at lnk that starts target in workdir, for the windows of
// target; icon (a theme icon name or a file) defaults to target.
// Missing parent folders are created. True when written.
bool make_shortcut(const std::filesystem::path& lnk, const std::filesystem::path& target,
                   const std::filesystem::path& workdir, const std::string& icon = "");

}  // namespace installer
