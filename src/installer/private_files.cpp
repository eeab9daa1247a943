/*
 * Narrows the permissions of the user's files in an install folder. make_user_files_private passes
 * the paths to restrict, which skips missing ones and links and adds a failed change to a shared
 * list instead of stopping, so the remaining paths still get their turn.
 */
#include "installer/private_files.h"

#include <system_error>

namespace fs = std::filesystem;

namespace installer {
namespace {

constexpr fs::perms FILE_MODE = fs::perms::owner_read | fs::perms::owner_write;
constexpr const char* FILES[] = {"feedback.ini", "lexo.db", "lexo.db-journal", "lexo.db-wal", "lexo.db-shm"};
constexpr const char* FOLDERS[] = {"backup", "export"};

// Changes only what is there and is no link; a link's target may be anyone's.
void restrict(const fs::path& path, fs::perms mode, std::vector<std::string>& failed) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (ec || fs::is_symlink(st) || !fs::exists(st)) return;
  fs::permissions(path, mode, ec);
  if (ec) failed.push_back(path.string());
}

}  // namespace

std::vector<std::string> make_user_files_private(const fs::path& dst) {
  std::vector<std::string> failed;
  for (const char* name : FILES) restrict(dst / name, FILE_MODE, failed);
  for (const char* name : FOLDERS) {
    const fs::path folder = dst / name;
    std::error_code ec;
    // is_directory follows links, so the link test has to stand beside it.
    if (fs::is_symlink(folder, ec) || !fs::is_directory(folder, ec)) continue;
    // Closing the folder first keeps others out while the files inside are changed one by one.
    restrict(folder, fs::perms::owner_all, failed);
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file(ec) && !it->is_symlink(ec)) restrict(it->path(), FILE_MODE, failed);
  }
  return failed;
}

}  // namespace installer
