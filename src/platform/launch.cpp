#include "platform/launch.h"

#include <gio/gio.h>

#include <memory>
#include <stdexcept>

namespace platform {

namespace {

// Our own words for a failure GLib gave no text for; its own texts are passed on as they are.
constexpr const char* NO_HANDLER = "開くアプリが決まっていません";
constexpr const char* NO_XDG_OPEN = "xdg-open を起動できません";

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

bool gio_default(const std::string& uri, std::string& why) {
  GError* raw = nullptr;
  gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw);
  ErrorPtr err(raw);
  if (!ok) why = err ? err->message : NO_HANDLER;
  return ok;
}

// Started without waiting: a handler may stay until the user closes what it opened.
// GLib reaps the child itself (no DO_NOT_REAP flag).
bool xdg_open(const std::string& arg, std::string& why) {
  std::string prog = "xdg-open";
  gchar* argv[] = {prog.data(), const_cast<gchar*>(arg.c_str()), nullptr};
  GError* raw = nullptr;
  gboolean ok = g_spawn_async(
      nullptr, argv, nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
      nullptr, nullptr, &raw);
  ErrorPtr err(raw);
  if (!ok) why = err ? err->message : NO_XDG_OPEN;
  return ok;
}

}  // namespace

void open_uri(const std::string& uri) {
  std::string gio_why, xdg_why;
  if (gio_default(uri, gio_why)) return;
  if (xdg_open(uri, xdg_why)) return;
  throw std::runtime_error(gio_why + "; " + xdg_why);
}

void open_path(const std::filesystem::path& path) {
  std::filesystem::path abs = std::filesystem::absolute(path);
  std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(abs.c_str()), &g_object_unref);
  std::unique_ptr<char, decltype(&g_free)> uri(g_file_get_uri(file.get()), &g_free);
  std::string gio_why, xdg_why;
  if (gio_default(uri.get(), gio_why)) return;
  if (xdg_open(abs.string(), xdg_why)) return;
  throw std::runtime_error(gio_why + "; " + xdg_why);
}

}  // namespace platform
