#include "core/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

RegularFile refused(RegularFile::Refusal why, int error = 0) { return {{}, why, error}; }

}  // namespace

RegularFile read_regular_file(const std::filesystem::path& p, size_t max_bytes) {
  // Without O_NONBLOCK the open of a FIFO would wait for a writer before fstat could see it.
  const Descriptor fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    const int err = errno;
    return err == ENOENT || err == ENOTDIR ? refused(RegularFile::Refusal::missing)
                                           : refused(RegularFile::Refusal::unreadable, err);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return refused(RegularFile::Refusal::unreadable, errno);
  if (S_ISDIR(st.st_mode)) return refused(RegularFile::Refusal::missing);
  if (!S_ISREG(st.st_mode)) return refused(RegularFile::Refusal::not_regular);
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) return refused(RegularFile::Refusal::too_big);

  // The size fstat gave is read straight into place; a file that grows meanwhile is read on
  // in pieces, up to one byte past the cap, which is enough to refuse it.
  RegularFile out;
  out.bytes.resize(static_cast<size_t>(st.st_size));
  size_t have = 0;
  char piece[1 << 16];
  for (;;) {
    const bool in_place = have < out.bytes.size();
    char* into = in_place ? out.bytes.data() + have : piece;
    const size_t room = in_place ? out.bytes.size() - have : std::min(sizeof piece, max_bytes + 1 - have);
    const ssize_t n = ::read(fd.get(), into, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refused(RegularFile::Refusal::unreadable, errno);
    if (n == 0) break;
    if (!in_place) out.bytes.append(piece, static_cast<size_t>(n));
    have += static_cast<size_t>(n);
    if (have > max_bytes) return refused(RegularFile::Refusal::too_big);
  }
  out.bytes.resize(have);
  return out;
}

}  // namespace core
