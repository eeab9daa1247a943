#include "installer/sweep.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/codec.h"
#include "core/paths.h"
#include "core/text.h"
#include "installer/folder_mark.h"
#include "installer/in_use.h"
#include "installer/resources.h"

namespace fs = std::filesystem;

namespace installer {

namespace {

constexpr const char* PENDING_HEADER =
    "# このインストーラが、次に起動したときに片づける一時フォルダの控えです。\n"
    "# 消しても構いません（そのときは、残ったフォルダを手で消してください）。\n";
constexpr size_t WINDOW = 20;
constexpr const char* SPARE_SUFFIX = ".old";
constexpr const char* LIST_FOLDER = "mirulen-setup";

// Only absolute values count, as the XDG base-directory rules say.
std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v || v[0] != '/') return std::nullopt;
  return fs::path(v);
}

std::optional<fs::path> home_dir() {
  if (auto home = absolute_env("HOME")) return home;
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return fs::path(pw->pw_dir);
  return std::nullopt;
}

// A real folder (not a symlink to one) that belongs to this user.
bool own_folder(const fs::path& p, struct stat& st) {
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Our own list folder, made with mode 0700 so that no other user can write or swap the list.
// A folder of that name that is not ours, or a symlink, means no list at all.
std::optional<fs::path> list_folder() {
  std::optional<fs::path> base = absolute_env("XDG_RUNTIME_DIR");
  if (!base) base = absolute_env("XDG_CACHE_HOME");
  if (!base) {
    auto home = home_dir();
    if (!home) return std::nullopt;
    base = *home / ".cache";
  }
  std::error_code ec;
  fs::create_directories(*base, ec);
  const fs::path dir = *base / LIST_FOLDER;
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st {};
  if (!own_folder(dir, st)) return std::nullopt;
  if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return std::nullopt;
  return dir;
}

// Our extraction folders are made by mkdtemp from "Mirulen-setup-XXXXXX"; a folder that could
// only be moved to its spare name carries ".old" as well.
const std::regex OUR_NAME(R"(Mirulen-setup-[A-Za-z0-9]{6}(\.old)?)");

// An entry is ours when it names, directly inside the temporary folder, a real folder of this
// user with the name of one of our extraction folders. Whoever else wrote the entry, it is
// then at worst one of our own leftovers.
bool ours(const fs::path& entry, const fs::path& temp) {
  if (!entry.is_absolute() || entry.lexically_normal() != entry) return false;
  if (entry.parent_path() != temp) return false;
  if (!std::regex_match(entry.filename().string(), OUR_NAME)) return false;
  struct stat st {};
  return own_folder(entry, st);
}

std::vector<std::string> read_entries(const fs::path& list) {
  std::vector<std::string> entries;
  std::optional<std::string> text;
  try {
    text = core::decode_utf8(core::read_file(list));
  } catch (const std::exception&) {
    return entries;
  }
  if (!text) return entries;
  std::istringstream lines(core::normalize_newlines(*text));
  for (std::string line; std::getline(lines, line);) {
    // Only a "#" in the very first column makes a comment; " # x" is a (bogus) path.
    if (!line.empty() && line[0] == '#') continue;
    std::string entry = core::trim(line);
    if (!entry.empty()) entries.push_back(entry);
  }
  return entries;
}

// Folder names written by hand may differ in case or use "\"; both name the same entry.
std::string comparable(const std::string& path) { return core::to_lower(core::replace_all(path, "\\", "/")); }

enum class Outcome { removed, keep, keep_spare, drop };

Outcome sweep_one(const fs::path& dir, const fs::path& temp, fs::file_time_type cutoff) {
  std::error_code ec;
  if (!ours(dir, temp)) return Outcome::drop;
  auto changed = fs::last_write_time(dir, ec);
  if (ec || changed > cutoff) return Outcome::keep;
  // A folder that a running copy has marked as its own, or that some process works in or
  // holds a file of, stays for a later run.
  if (folder_marked(dir) || folder_in_use(dir)) return Outcome::keep;
  fs::path spare = dir;
  spare += SPARE_SUFFIX;
  if (fs::symlink_status(spare, ec).type() != fs::file_type::not_found) {
    // A spare of that name that is not ours is left alone, and so is the folder.
    if (!ours(spare, temp)) return Outcome::keep;
    fs::remove_all(spare, ec);
  }
  fs::rename(dir, spare, ec);
  if (ec) return Outcome::keep;
  fs::remove_all(spare, ec);
  return fs::exists(spare, ec) ? Outcome::keep_spare : Outcome::removed;
}

}  // namespace

int sweep_temp_for(const std::optional<fs::path>& current, int min_age_minutes) {
  if (!current) return 0;
  const auto folder = list_folder();
  if (!folder) return 0;
  const fs::path list = *folder / PENDING_NAME;
  // Written as it will be read back: a spelling with "." or "//" would not count as ours.
  const fs::path own = current->lexically_normal();
  const fs::path temp = own.parent_path();
  std::vector<std::string> entries = read_entries(list);
  if (entries.size() > WINDOW) entries.erase(entries.begin(), entries.end() - WINDOW);

  const auto cutoff = fs::file_time_type::clock::now() - std::chrono::minutes(min_age_minutes);
  const std::string current_key = comparable(own.string());
  std::vector<std::string> kept;
  int removed = 0;
  for (const auto& entry : entries) {
    if (comparable(entry) == current_key) continue;
    switch (sweep_one(entry, temp, cutoff)) {
      case Outcome::removed: ++removed; break;
      case Outcome::keep: kept.push_back(entry); break;
      case Outcome::keep_spare: kept.push_back(entry + SPARE_SUFFIX); break;
      case Outcome::drop: break;
    }
  }
  kept.push_back(own.string());

  std::string text = PENDING_HEADER;
  for (const auto& k : kept) text += k + "\n";
  try {
    core::write_file(list, text);
  } catch (const std::exception&) {
    // The list stays as it was; its folders are retried by a later run.
  }
  return removed;
}

std::optional<fs::path> pending_list_path() {
  auto folder = list_folder();
  return folder ? std::optional<fs::path>(*folder / PENDING_NAME) : std::nullopt;
}

int sweep_temp(int min_age_minutes) { return sweep_temp_for(extraction_dir(), min_age_minutes); }

}  // namespace installer
