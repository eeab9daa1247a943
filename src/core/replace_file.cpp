#include "core/replace_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace core {

namespace {

constexpr std::string_view SUFFIX = ".part";

[[noreturn]] void fail(const char* what, const std::filesystem::path& file) {
  throw std::system_error(errno, std::generic_category(), std::string(what) + " " + file.string());
}

// The temporary file from its creation to its rename; removed when it is dropped before that.
class Temporary {
 public:
  explicit Temporary(const std::filesystem::path& file) : file_(file) {
    std::string name = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    name += SUFFIX;
    fd_ = ::mkostemps(name.data(), static_cast<int>(SUFFIX.size()), O_CLOEXEC);
    if (fd_ < 0) fail("cannot create", file_);
    path_ = name;
  }
  ~Temporary() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  const std::filesystem::path& path() const { return path_; }

  void write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail("cannot write", file_);
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  // Whoever wrote the content, it reaches the disk before the name points at it, so that a
  // crash leaves the old file or the new one, never an empty one.
  void put_in_place() {
    if (::fsync(fd_) != 0) fail("cannot write", file_);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail("cannot write", file_);
    if (::rename(path_.c_str(), file_.c_str()) != 0) fail("cannot write", file_);
    path_.clear();
  }

 private:
  std::filesystem::path file_;
  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace

void replace_file(const std::filesystem::path& file,
                  const std::function<void(const std::filesystem::path& temporary)>& write) {
  Temporary temporary(file);
  write(temporary.path());
  temporary.put_in_place();
}

void replace_file(const std::filesystem::path& file, std::string_view bytes) {
  Temporary temporary(file);
  temporary.write(bytes);
  temporary.put_in_place();
}

}  // namespace core
