#include "installer/sweep.h"

#include <chrono>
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

Outcome sweep_one(const fs::path& dir, fs::file_time_type cutoff) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return Outcome::drop;
  auto changed = fs::last_write_time(dir, ec);
  if (ec || changed > cutoff) return Outcome::keep;
  // A folder that a running copy has marked as its own, or that some process works in or
  // holds a file of, stays for a later run.
  if (folder_marked(dir) || folder_in_use(dir)) return Outcome::keep;
  fs::path spare = dir;
  spare += SPARE_SUFFIX;
  if (fs::exists(spare, ec)) fs::remove_all(spare, ec);
  fs::rename(dir, spare, ec);
  if (ec) return Outcome::keep;
  fs::remove_all(spare, ec);
  return fs::exists(spare, ec) ? Outcome::keep_spare : Outcome::removed;
}

}  // namespace

int sweep_temp_for(const std::optional<fs::path>& current, int min_age_minutes) {
  if (!current) return 0;
  const fs::path list = current->parent_path() / PENDING_NAME;
  std::vector<std::string> entries = read_entries(list);
  if (entries.size() > WINDOW) entries.erase(entries.begin(), entries.end() - WINDOW);

  const auto cutoff = fs::file_time_type::clock::now() - std::chrono::minutes(min_age_minutes);
  const std::string current_key = comparable(current->string());
  std::vector<std::string> kept;
  int removed = 0;
  for (const auto& entry : entries) {
    if (comparable(entry) == current_key) continue;
    switch (sweep_one(entry, cutoff)) {
      case Outcome::removed: ++removed; break;
      case Outcome::keep: kept.push_back(entry); break;
      case Outcome::keep_spare: kept.push_back(entry + SPARE_SUFFIX); break;
      case Outcome::drop: break;
    }
  }
  kept.push_back(current->string());

  std::string text = PENDING_HEADER;
  for (const auto& k : kept) text += k + "\n";
  try {
    core::write_file(list, text);
  } catch (const std::exception&) {
    // The list stays as it was; its folders are retried by a later run.
  }
  return removed;
}

int sweep_temp(int min_age_minutes) { return sweep_temp_for(extraction_dir(), min_age_minutes); }

}  // namespace installer
