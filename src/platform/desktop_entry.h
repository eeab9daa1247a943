// The desktop calls that the study application's methods make (GIO, D-Bus, a clipboard
// tool) as one table, so that lexo_cli can load them from a module (mirulen_desktop.so) on
// first use instead of linking GIO at start. The calls throw as their own headers say.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

// Bumped whenever the table's shape changes; stays the first member.
inline constexpr int DESKTOP_ENTRY_VERSION = 1;

struct DesktopEntry {
  int version;
  void (*open_uri)(const std::string& uri);
  void (*open_path)(const std::filesystem::path& path);
  void (*show_in_file_manager)(const std::filesystem::path& path);
  void (*copy_with_clipboard_tool)(const std::string& text);
};

inline constexpr const char* DESKTOP_MODULE = "mirulen_desktop.so";
// The module's one exported function, which returns the table.
inline constexpr const char* DESKTOP_ENTRY_SYMBOL = "mirulen_desktop_entry";

}  // namespace platform
