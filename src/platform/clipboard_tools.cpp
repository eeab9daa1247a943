/*
 * Puts text on the desktop clipboard by piping it to an external program. Each attempt spawns a
 * tool, feeds its standard input, waits for it to exit and, on failure, appends a reason to a
 * string the attempts share. The Wayland tool goes first, then the X11 one; the first success ends
 * the call, otherwise the reasons are thrown.
 */
#include "platform/clipboard_tools.h"

#include <glib.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <sys/wait.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Runs argv with the text on its standard input; true when it exits with status 0.
bool run_with_input(std::vector<std::string> args, const std::string& text, std::string& why) {
  std::vector<gchar*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  gint in_fd = -1;
  GError* err = nullptr;
  if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                         G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                                nullptr, nullptr, &pid, &in_fd, nullptr, nullptr, &err)) {
    why += (why.empty() ? "" : "; ") + std::string(err ? err->message : args[0]);
    if (err) g_error_free(err);
    return false;
  }
  // A tool that quits early must not take the program down with SIGPIPE.
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(in_fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // The tool reads until end of input, so waiting for it with the pipe still open would hang both
  // sides.
  close(in_fd);
  timespec no_wait{0, 0};
  // A SIGPIPE raised by write is still pending on this thread and must be consumed before the old
  // mask returns.
  while (sigtimedwait(&pipe_set, nullptr, &no_wait) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  int status = 0;
  waitpid(pid, &status, 0);
  g_spawn_close_pid(pid);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && done == text.size()) return true;
  why += (why.empty() ? "" : "; ") + args[0] + " failed";
  return false;
}

}  // namespace

void copy_with_clipboard_tool(const std::string& text) {
  std::string why;
  if (std::getenv("WAYLAND_DISPLAY") && run_with_input({"wl-copy"}, text, why)) return;
  if (std::getenv("DISPLAY") && run_with_input({"xclip", "-selection", "clipboard"}, text, why)) return;
  // No reason is collected only when neither display variable is set; two failures arrive joined
  // by a semicolon.
  throw std::runtime_error(why.empty() ? "クリップボードを扱うプログラム（wl-copy / xclip）がありません" : why);
}

}  // namespace platform
