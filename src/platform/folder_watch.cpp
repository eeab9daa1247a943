// Linux: inotify, one watch per folder, and a pipe that wakes the thread to stop it.
#include "platform/folder_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t EVENTS = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE |
                            IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR;

std::runtime_error failure(const std::string& what, const fs::path& path) {
  return std::runtime_error(what + " (" + path.string() + "): " + std::strerror(errno));
}

class InotifyWatch final : public FolderWatch {
 public:
  InotifyWatch(const fs::path& root, std::function<void()> on_change) : on_change_(std::move(on_change)) {
    if (!fs::is_directory(root)) throw std::runtime_error("not a folder: " + root.string());
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) throw failure("inotify_init1", root);
    if (::pipe2(stop_pipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
      const auto error = failure("pipe2", root);
      ::close(inotify_);
      throw error;
    }
    if (add_tree(root) == 0) {
      const auto error = failure("inotify_add_watch", root);
      close_all();
      throw error;
    }
    thread_ = std::thread([this] { run(); });
  }

  ~InotifyWatch() override {
    const char stop = 1;
    [[maybe_unused]] const ssize_t n = ::write(stop_pipe_[1], &stop, 1);
    thread_.join();
    close_all();
  }

 private:
  // Watches the folder and the folders below it; how many watches were added. A folder that
  // goes away meanwhile is simply not watched.
  int add_tree(const fs::path& folder) {
    const int wd = ::inotify_add_watch(inotify_, folder.c_str(), EVENTS);
    if (wd < 0) return 0;
    folders_[wd] = folder;
    int added = 1;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec)) added += add_tree(it->path());
    return added;
  }

  void run() {
    alignas(inotify_event) char buffer[16 * 1024];
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      bool changed = false;
      for (;;) {
        const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
          changed |= take(*event);
        }
      }
      if (changed) on_change_();
    }
  }

  // Keeps the watches in step with the tree; whether the event is a change under the root.
  bool take(const inotify_event& event) {
    if (event.mask & IN_IGNORED) {
      folders_.erase(event.wd);
      return false;
    }
    // Events were lost: whatever folders appeared meanwhile are picked up now.
    if (event.mask & IN_Q_OVERFLOW) {
      for (const auto& [wd, folder] : std::unordered_map<int, fs::path>(folders_)) add_tree(folder);
      return true;
    }
    const auto folder = folders_.find(event.wd);
    if (folder == folders_.end()) return false;
    // A folder made or moved in may already hold files and folders of its own.
    if ((event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO)) && event.len)
      add_tree(folder->second / event.name);
    return true;
  }

  void close_all() {
    ::close(inotify_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
  }

  std::function<void()> on_change_;
  int inotify_ = -1;
  int stop_pipe_[2] = {-1, -1};
  // Touched only by the constructor and then by the thread.
  std::unordered_map<int, fs::path> folders_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<FolderWatch> watch_folder(const fs::path& root, std::function<void()> on_change) {
  return std::make_unique<InotifyWatch>(root, std::move(on_change));
}

}  // namespace platform
