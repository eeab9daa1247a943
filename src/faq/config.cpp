/*
 * Keeps one process-wide configuration and works out file locations from it. setup() lays the
 * host's values over the defaults under an exclusive lock, and readers take a whole copy through
 * config() under a shared one. The database, page and image paths are derived anew on each call,
 * so a later setup() changes them without further steps.
 */
#include "faq/config.h"

#include "core/paths.h"
#include "core/text.h"

#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

namespace fs = std::filesystem;

namespace faq {

namespace {

Config defaults() {
  Config c;
  fs::path exe = core::exe_path();
  fs::path dir = exe.empty() ? fs::current_path() : exe.parent_path();
  c.here = dir.string();
  std::error_code ec;
  fs::path internal = dir / "_internal";
  // Without an "_internal" folder both names mean the same folder, and search_dirs() then lists it
  // once.
  c.bundle = fs::is_directory(internal, ec) ? internal.string() : c.here;
  return c;
}

// Written during start-up only, read from every bridge call: a shared lock keeps the odd
// late setup() of a tool or test from tearing a read.
std::shared_mutex& lock() {
  static std::shared_mutex m;
  return m;
}

// Hands out the shared object itself, so callers must hold lock() for as long as they use the
// reference.
Config& stored() {
  static Config c = defaults();
  return c;
}

void keep_or_replace(std::string& field, const std::string& value) {
  if (!value.empty()) field = value;
}

std::string expand(const std::string& p) { return core::expand_user_and_vars(p); }

}  // namespace

bool is_plain_identifier(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

json setup(const SetupArgs& a) {
  // Checked before anything is stored, so a rejected name leaves the whole configuration as it
  // was.
  if (!a.table.empty() && !is_plain_identifier(a.table))
    throw std::invalid_argument("FAQ table name must be a plain SQL identifier: " + a.table);
  {
    std::unique_lock guard(lock());
    Config& c = stored();
    keep_or_replace(c.app, a.app);
    keep_or_replace(c.version, a.version);
    keep_or_replace(c.db_path, a.db_path);
    keep_or_replace(c.table, a.table);
    keep_or_replace(c.image_dir, a.image_dir);
    keep_or_replace(c.here, a.here);
    keep_or_replace(c.bundle, a.bundle);
    if (a.log) c.log = a.log;
    // Blanks are stored as given: seed_file() trims them to nothing and then searches, just as it
    // does after the clear.
    if (!a.seed_path)
      c.seed_path.clear();
    else if (!a.seed_path->empty())
      c.seed_path = *a.seed_path;
  }
  // The block above has released the lock by now. It has to, because config() and the path
  // functions below take it again, and a std::shared_mutex must not be locked twice by one thread.
  Config c = config();
  json r;
  r["app"] = c.app;
  r["version"] = c.version;
  r["db"] = db_file();
  r["ui"] = ui_file();
  r["image_dir"] = image_base();
  return r;
}

void reset() {
  std::unique_lock guard(lock());
  stored() = defaults();
}

Config config() {
  std::shared_lock guard(lock());
  return stored();
}

std::string db_file() {
  Config c = config();
  if (!c.db_path.empty()) return expand(c.db_path);
  return (fs::path(c.here) / DEFAULT_DB_NAME).string();
}

std::vector<std::string> search_dirs() {
  Config c = config();
  std::vector<std::string> dirs{c.here};
  if (!c.bundle.empty() && c.bundle != c.here) dirs.push_back(c.bundle);
  return dirs;
}

std::optional<std::string> find_file(const std::string& name) {
  for (const auto& dir : search_dirs()) {
    fs::path p = fs::path(dir) / name;
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  return std::nullopt;
}

std::string ui_file() { return find_file(UI_NAME).value_or(""); }

// A configured folder wins, then the folder of the database file. A database path with no folder
// part, such as "faq.db", has an empty parent and leads to here.
std::string image_base() {
  Config c = config();
  std::string dir = core::trim(c.image_dir);
  if (!dir.empty()) return expand(dir);
  fs::path parent = fs::path(db_file()).parent_path();
  return parent.empty() ? c.here : parent.string();
}

void log_line(std::string_view text) {
  // Works on a copy, so the host's function runs without the lock and may itself call config().
  LogFn fn = config().log;
  if (!fn) return;
  try {
    fn(std::string(LOG_PREFIX) + std::string(text));
  } catch (...) {
    // The log only helps; losing a line must never cost the operation.
  }
}

}  // namespace faq
