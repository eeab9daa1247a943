#include "platform/mail_desktop.h"

#include <gio/gio.h>

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace platform {
namespace {

namespace fs = std::filesystem;

template <typename T>
using GPtr = std::unique_ptr<T, void (*)(gpointer)>;

struct ExitSlot {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<int> status;
};

// Starts a program found on PATH with its output discarded; returns its process id.
pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error(args[0] + " を起動できません: " + std::strerror(rc));
  return pid;
}

// Waits for the child on a thread of its own, so the child is always reaped even after the
// caller stopped waiting; the slot lives as long as either side needs it.
std::optional<int> wait_for(pid_t pid, std::chrono::seconds wait) {
  auto slot = std::make_shared<ExitSlot>();
  std::thread([pid, slot] {
    int status = 0;
    pid_t r;
    do r = waitpid(pid, &status, 0);
    while (r < 0 && errno == EINTR);
    std::lock_guard lock(slot->mutex);
    slot->status = r == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    slot->done.notify_all();
  }).detach();
  std::unique_lock lock(slot->mutex);
  slot->done.wait_for(lock, wait, [&] { return slot->status.has_value(); });
  return slot->status;
}

std::string file_uri(const fs::path& file) {
  GPtr<GFile> f(g_file_new_for_path(fs::absolute(file).c_str()), g_object_unref);
  GPtr<char> uri(g_file_get_uri(f.get()), g_free);
  return uri.get();
}

}  // namespace

void compose_mail(const MailDraft& draft, std::chrono::seconds wait) {
  std::vector<std::string> args{"xdg-email", "--utf8"};
  if (!draft.cc.empty()) args.insert(args.end(), {"--cc", draft.cc});
  args.insert(args.end(), {"--subject", draft.subject, "--body", draft.body});
  for (const auto& a : draft.attachments) args.insert(args.end(), {"--attach", fs::absolute(a).string()});
  // xdg-email has no "--"; a recipient beginning with "-" is refused by it as an unknown
  // option, which is a failure like any other.
  args.push_back(draft.to);
  auto status = wait_for(spawn(args), wait);
  if (status && *status != 0) throw std::runtime_error("xdg-email の終了コード " + std::to_string(*status));
}

bool open_with_default_app(const fs::path& file, std::string& why) {
  GError* raw = nullptr;
  gboolean ok = g_app_info_launch_default_for_uri(file_uri(file).c_str(), nullptr, &raw);
  if (raw) {
    why = raw->message;
    g_error_free(raw);
  } else if (!ok) {
    why = "既定のアプリがありません";
  }
  return ok;
}

void start_xdg_open(const fs::path& file) {
  pid_t pid = spawn({"xdg-open", fs::absolute(file).string()});
  // Not waited for; reaped in the background.
  std::thread([pid] {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

std::string default_app_name(const std::string& mime_type) {
  GPtr<GAppInfo> app(g_app_info_get_default_for_type(mime_type.c_str(), FALSE), g_object_unref);
  if (!app) return "";
  const char* exe = g_app_info_get_executable(app.get());
  if (!exe || !*exe) return "";
  return fs::path(exe).filename().string();
}

}  // namespace platform
