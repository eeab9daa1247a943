#include "installer/shortcuts.h"

#include <cstdlib>
#include <sstream>
#include <system_error>

#include "core/paths.h"
#include "core/text.h"
#include "installer/setup_config.h"

namespace fs = std::filesystem;

namespace installer {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// An XDG base folder: the variable when it holds an absolute path, else home + fallback.
std::string xdg_base(const char* var, const char* fallback) {
  std::string v = env(var);
  if (!v.empty() && v[0] == '/') return v;
  std::string home = env("HOME");
  return home.empty() ? "" : home + "/" + fallback;
}

// XDG_DESKTOP_DIR from user-dirs.dirs: a line XDG_DESKTOP_DIR="$HOME/..." or "/abs".
std::string xdg_desktop_dir() {
  std::string config = xdg_base("XDG_CONFIG_HOME", ".config");
  if (config.empty()) return "";
  std::string text;
  try {
    text = core::normalize_newlines(core::read_file(fs::path(config) / "user-dirs.dirs"));
  } catch (const std::exception&) {
    return "";
  }
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::string s = core::trim(line);
    const std::string prefix = "XDG_DESKTOP_DIR=";
    if (s.rfind(prefix, 0) != 0) continue;
    std::string value = s.substr(prefix.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    std::string home = env("HOME");
    if (value.rfind("$HOME", 0) == 0) {
      if (home.empty()) return "";
      value = home + value.substr(5);
    }
    // user-dirs.dirs names a folder equal to home when the desktop is switched off.
    if (value.empty() || value[0] != '/' || fs::path(value) == fs::path(home)) return "";
    return value;
  }
  return "";
}

// Escapes for a desktop-entry string value.
std::string string_value(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string special_folder(std::string_view name) {
  if (name == "Desktop") {
    std::string dir = xdg_desktop_dir();
    if (!dir.empty()) return dir;
    std::string home = env("HOME");
    return home.empty() ? "" : home + "/Desktop";
  }
  if (name == "Programs") {
    std::string base = xdg_base("XDG_DATA_HOME", ".local/share");
    return base.empty() ? "" : base + "/applications";
  }
  if (name == "Icons") {
    std::string base = xdg_base("XDG_DATA_HOME", ".local/share");
    return base.empty() ? "" : base + "/icons/hicolor";
  }
  if (name == "Startup") {
    std::string base = xdg_base("XDG_CONFIG_HOME", ".config");
    return base.empty() ? "" : base + "/autostart";
  }
  return "";
}

std::string desktop_exec(std::string_view target) {
  // Inside a quoted Exec argument, " ` $ \ take a backslash; "%" is a field code unless
  // doubled; then the whole value gets the general string escaping on top.
  std::string quoted = "\"";
  for (char c : target) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return string_value(quoted);
}

bool make_shortcut(const fs::path& lnk, const fs::path& target, const fs::path& workdir, const std::string& icon) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.0\n";
  text += "Name=" + string_value(APP_NAME) + "\n";
  text += "Comment=" + string_value(APP_NAME) + "\n";
  text += "Exec=" + desktop_exec(target.string()) + "\n";
  text += "Path=" + string_value(workdir.string()) + "\n";
  text += "Icon=" + string_value(icon.empty() ? target.string() : icon) + "\n";
  text += "Terminal=false\n";
  // Window lists match the running program's window to this entry, and so to its icon, by
  // the window's class, which GTK takes from the program's file name.
  text += "StartupWMClass=" + string_value(target.filename().string()) + "\n";
  try {
    fs::create_directories(lnk.parent_path());
    core::write_file(lnk, text);
    // File managers launch desktop entries only from files marked executable.
    fs::permissions(lnk, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace installer
