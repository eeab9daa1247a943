#include "installer/folder_mark.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace fs = std::filesystem;

namespace installer {

// Close-on-exec: the application the setup program starts must not carry the mark along and
// keep the folder from being swept after the setup program has ended.
FolderMark::FolderMark(const fs::path& dir) {
  const int fd = ::open((dir / MARK_NAME).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

FolderMark::~FolderMark() {
  if (fd_ >= 0) ::close(fd_);
}

bool folder_marked(const fs::path& dir) {
  const int fd = ::open((dir / MARK_NAME).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A shared lock is refused only while the holder's exclusive one stands; two sweeps
  // testing the same folder at once do not mistake each other for its owner.
  const bool marked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return marked;
}

}  // namespace installer
