// The sync folder is written by every device of the cluster and by anyone who can write the
// share, so it is reached through opened handles: a folder is opened without following a link
// and checked (a folder, the learner's own, writable by nobody else) before anything in it is
// read or written, and files are then opened relative to that handle, never through a link.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace lexo {

// A folder of the sync folder that cannot be trusted, with the reason the learner is shown
// (it names the folder).
struct SyncFolderRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An open descriptor, closed once.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// A checked folder: its handle and the path it was reached by (for messages).
struct SyncDir {
  Fd fd;
  std::filesystem::path path;
};

// Folders this program makes there: only the learner can enter them.
inline constexpr mode_t SYNC_FOLDER_MODE = 0700;
// Files this program writes there, as private as the database.
inline constexpr mode_t SYNC_FILE_MODE = 0600;

// Why a folder with these attributes is not trusted, or empty when it is. An older version's
// 0755 folder passes: it is the learner's and nobody else can write it.
std::string folder_refusal(const struct stat& st, const std::filesystem::path& path);

// Opens and checks `dir`; its parent is reached as the path says (the learner chose it), the
// last name never through a link. With `create`, a missing folder is made with mode 0700.
// Throws SyncFolderRefused.
SyncDir open_sync_folder(const std::filesystem::path& dir, bool create);
// The same for `name` inside an opened folder.
SyncDir open_sync_folder(const SyncDir& parent, const std::string& name, bool create);

// <folder>/mirulen and this machine's <folder>/mirulen/<id>, made when missing and checked.
struct OwnFolders {
  SyncDir root, own;
};
OwnFolders open_own_folders(const std::filesystem::path& root, const std::string& id);

// A file of the sync folder opened for reading: refused (an invalid Fd and the reason) when it
// is a link, not a regular file (a FIFO would block the round, a device would read forever) or
// larger than max_bytes. `st` receives what fstat says of the opened file.
Fd open_sync_file(const std::filesystem::path& file, uint64_t max_bytes, std::string& refusal, struct stat& st);

// Creates `name` in `dir` for writing, mode 0600, as a new file that is no link: a stale file
// or link of that name (a crash's leftover, or one planted) is removed first, never followed.
Fd create_sync_file(const SyncDir& dir, const std::string& name);

}  // namespace lexo
