// The mark a running setup program keeps on its own extraction folder, so that another copy's
// sweep leaves the folder alone: an advisory lock (flock) on a file inside it. Linux lets a
// folder in use be renamed and deleted, so only such a mark can tell; the kernel drops the
// lock when its holder ends, however it ends, which frees the folder of a killed copy.
#pragma once

#include <filesystem>

namespace installer {

inline constexpr const char* MARK_NAME = ".in-use";

// Holds the mark on a folder for as long as the object lives.
class FolderMark {
 public:
  // Holds nothing when the mark file cannot be made or locked; the folder is then protected
  // by its age only.
  explicit FolderMark(const std::filesystem::path& dir);
  ~FolderMark();
  FolderMark(const FolderMark&) = delete;
  FolderMark& operator=(const FolderMark&) = delete;

  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// True when a FolderMark, in this process or another, holds the folder's mark.
bool folder_marked(const std::filesystem::path& dir);

}  // namespace installer
