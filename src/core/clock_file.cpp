#include "core/clock_file.h"

#include "core/clock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace core {

namespace {

using std::chrono::system_clock;
constexpr auto FRESH = std::chrono::seconds(1);

system_clock::time_point mtime_of(const struct stat& st) {
  return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// Within a second either way: the clock may be stepped back, or the file stamped ahead.
bool near(system_clock::time_point a, system_clock::time_point b) { return a - b < FRESH && b - a < FRESH; }

bool usable(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_size >= 0 && static_cast<size_t>(st.st_size) <= ClockFile::BYTES_MAX;
}

}  // namespace

ClockFile::ClockFile(Wall wall) : wall_(std::move(wall)) {}

size_t ClockFile::opens() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

std::optional<std::time_t> ClockFile::read(const std::string& path) {
  std::lock_guard lock(mutex_);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !usable(st)) {
    kept_.reset();
    return std::nullopt;
  }
  const auto at = wall_();
  if (kept_ && kept_->path == path && kept_->stamp == Stamp{st.st_dev, st.st_ino, st.st_size, mtime_of(st)} &&
      near(at, kept_->at))
    return kept_->value;
  return read_now(path, at);
}

std::optional<std::time_t> ClockFile::read_now(const std::string& path, system_clock::time_point at) {
  kept_.reset();
  ++opens_;
  // Non-blocking, so that a FIFO put in the file's place between the check and the opening
  // cannot hold the caller; the descriptor's own type is what counts.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  char bytes[BYTES_MAX];
  size_t got = 0;
  const bool regular = ::fstat(fd, &st) == 0 && usable(st);
  while (regular && got < sizeof bytes) {
    const ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (!regular) return std::nullopt;
  std::string_view text(bytes, got);
  text = text.substr(0, text.find('\n'));
  Reading reading{path, {st.st_dev, st.st_ino, st.st_size, mtime_of(st)}, at, parse_local(text)};
  if (!near(at, reading.stamp.mtime)) kept_ = reading;
  return reading.value;
}

}  // namespace core
