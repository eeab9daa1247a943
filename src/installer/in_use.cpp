/*
 * Answers whether a file or folder is held by walking /proc and comparing paths as text. The
 * public functions check the kind of path, held_by_any_process resolves it and visits each process
 * folder, and process_holds tests that process's links and memory maps through covers. The search
 * ends at the first match.
 */
#include "installer/in_use.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace installer {

namespace {

// "/a/b" holds "/a/b" and "/a/b/c", not "/a/bc".
bool covers(const std::string& held, const std::string& target, bool inside) {
  if (held == target) return true;
  // The sizes are compared first, so held[target.size()] below is a valid index.
  if (!inside || held.size() <= target.size() || held.compare(0, target.size(), target) != 0) return false;
  // A target that already ends in "/", such as the root, needs no further separator after it.
  return target.back() == '/' || held[target.size()] == '/';
}

// A file replaced or removed after it was opened is shown with this mark; it still counts.
std::string without_deleted_mark(std::string t) {
  const std::string deleted = " (deleted)";
  if (t.size() > deleted.size() && t.compare(t.size() - deleted.size(), deleted.size(), deleted) == 0)
    t.resize(t.size() - deleted.size());
  return t;
}

std::string link_target(const fs::path& link) {
  std::error_code ec;
  std::string t = fs::read_symlink(link, ec).string();
  // A link that cannot be read, for instance because the process has just ended, gives an empty
  // text, which matches no resolved path.
  return ec ? "" : without_deleted_mark(std::move(t));
}

bool process_holds(const fs::path& proc, const std::string& target, bool inside) {
  if (covers(link_target(proc / "exe"), target, inside)) return true;
  if (covers(link_target(proc / "cwd"), target, inside)) return true;
  std::error_code ec;
  // A failure to open or advance the listing ends this loop quietly, and the maps are still
  // checked.
  for (fs::directory_iterator fd(proc / "fd", ec), end; !ec && fd != end; fd.increment(ec))
    if (covers(link_target(fd->path()), target, inside)) return true;
  // maps: "addr perms offset dev inode   pathname"; the path starts at the first "/".
  std::ifstream maps(proc / "maps");
  for (std::string line; std::getline(maps, line);) {
    size_t slash = line.find('/');
    // Anonymous memory and entries such as "[heap]" have no slash and name no file.
    if (slash == std::string::npos) continue;
    if (covers(without_deleted_mark(line.substr(slash)), target, inside)) return true;
  }
  return false;
}

bool held_by_any_process(const fs::path& path, bool inside) {
  std::error_code ec;
  // The kernel shows resolved paths in these links, so the target must be resolved too, or a path
  // through a symbolic link would never match.
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return false;
  const std::string target = canonical.string();
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only all-digit names are processes; this passes over entries such as "self" and "meminfo".
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
      continue;
    if (process_holds(it->path(), target, inside)) return true;
  }
  return false;
}

}  // namespace

bool in_use(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  return held_by_any_process(path, false);
}

bool folder_in_use(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return false;
  return held_by_any_process(dir, true);
}

}  // namespace installer
