/*
 * Looks through a theme folder for square size folders and gathers the icon's PNG from each.
 * Folder names become numbers first, so that the results sort by size rather than by spelling.
 */
#include "core/icon_theme.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace core {

namespace {

// "48x48" -> 48; 0 for a folder that names no square size ("scalable", "48x32").
int square_size(const std::string& folder) {
  const size_t x = folder.find('x');
  if (x == 0 || x == std::string::npos || folder.substr(0, x) != folder.substr(x + 1)) return 0;
  const std::string digits = folder.substr(0, x);
  // At most four digits keeps std::stoi within the range of int, so it cannot throw here.
  if (digits.size() > 4 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  return std::stoi(digits);
}

}  // namespace

std::vector<fs::path> theme_icon_files(const fs::path& theme, std::string_view name) {
  std::vector<std::pair<int, fs::path>> found;
  std::error_code ec;
  for (fs::directory_iterator it(theme, ec), end; !ec && it != end; it.increment(ec)) {
    const int size = square_size(it->path().filename().string());
    if (size <= 0) continue;
    fs::path file = it->path() / "apps" / (std::string(name) + ".png");
    std::error_code file_ec;
    if (fs::is_regular_file(file, file_ec)) found.emplace_back(size, std::move(file));
  }
  // Pairs compare by their number first, so 48 comes before 128; as text it would be the other way
  // round.
  std::sort(found.begin(), found.end());
  std::vector<fs::path> files;
  for (auto& [size, file] : found) files.push_back(std::move(file));
  return files;
}

}  // namespace core
