// Any bytes as the user's kept settings file: the merge either refuses and leaves the file
// as it was, or keeps every line of the user's in order and in its encoding, and a second
// merge finds nothing left to add.
#include "core/paths.h"
#include "installer/ini_lines.h"
#include "installer/ini_merge.h"
#include "scratch_dir.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr const char* DIST_INI =
    "; shipped settings\r\n"
    "[settings]\r\n"
    "; the word list\r\n"
    "db_path = lexo.db\r\n"
    "font_size = 14\r\n"
    "[window]\r\n"
    "width = 1200\r\n"
    "height: 800\r\n";

bool keeps_in_order(const std::vector<std::string>& old_lines, const std::vector<std::string>& new_lines) {
  size_t j = 0;
  for (const auto& line : new_lines)
    if (j < old_lines.size() && line == old_lines[j]) ++j;
  return j == old_lines.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const fs::path dir = fuzz::scratch_dir() / "merge";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path dist = dir / "dist.ini";
  const fs::path user = dir / "user.ini";
  core::write_file(dist, DIST_INI);
  core::write_file(user, bytes);

  installer::IniText before;
  try {
    before = installer::parse_ini_text(bytes);
  } catch (const std::runtime_error&) {
  }
  try {
    installer::merge_new_keys(dist, user, {"settings", "window", "missing"});
  } catch (const std::runtime_error&) {
    if (core::read_file(user) != bytes) std::abort();
    return 0;
  }
  const installer::IniText after = installer::read_ini_text(user);
  if (after.encoding != before.encoding) std::abort();
  if (!keeps_in_order(before.lines, after.lines)) std::abort();
  if (!installer::merge_new_keys(dist, user, {"settings", "window", "missing"}).empty()) std::abort();
  return 0;
}
