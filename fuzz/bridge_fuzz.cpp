// Any published method of the study application with any JSON array as its arguments, on a
// throw-away program folder and the headless host: every call ends in a result or a
// reported failure. The desktop is shut out: PATH holds only stand-ins for xdg-open,
// xdg-email and the clipboard tools that do nothing, HOME and the XDG folders point into
// the program folder, and there is no display or session bus.
//
// Input: the first byte picks the method, the rest is JSON (an array, or one value taken
// as the only argument).
#include "bridge/dispatch.h"
#include "core/paths.h"
#include "host/host.h"
#include "lexo_app/methods/api.h"
#include "lexo_app/methods/prepare.h"
#include "lexo_app/settings/config.h"
#include "scratch_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using lexo::json;

struct World {
  std::unique_ptr<host::Host> host;
  std::unique_ptr<lexo::Api> api;
  std::vector<std::string> methods;
};

void stand_in(const fs::path& bin, const char* name) {
  core::write_file(bin / name, "#!/bin/sh\nexit 0\n");
  chmod((bin / name).c_str(), 0755);
}

World& world() {
  static World w = [] {
    const fs::path dir = fuzz::scratch_dir();
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    for (const char* name : {"xdg-open", "xdg-email", "xclip", "wl-copy", "gio"}) stand_in(bin, name);
    setenv("PATH", bin.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR",
                            "XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "TMPDIR"})
      setenv(var, dir.c_str(), 1);
    for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "MIRULEN_DIALOG_ANSWERS"})
      unsetenv(var);
    if (chdir(dir.c_str()) != 0) std::abort();

    World made;
    lexo::set_base_dir(dir);
    lexo::set_base_stem("lexo_app");
    made.api = std::make_unique<lexo::Api>();
    lexo::prepare(*made.api);
    made.host = host::make_headless_host();
    made.api->set_window(&made.host->create_window({}));
    made.methods = made.api->registry().published();
    return made;
  }();
  return w;
}

// Character and special files would make a reader wait or run without end; the page only
// ever names files the user picked.
bool names_special_files(const json& v) {
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    for (const char* p : {"/dev", "/proc", "/sys", "/run"})
      if (s.find(p) != std::string::npos) return true;
    return false;
  }
  if (v.is_structured())
    for (const auto& item : v)
      if (names_special_files(item)) return true;
  return false;
}

// A path the page hands to a method that writes there; kept inside the program folder.
bool stays_inside(const json& v) {
  if (!v.is_string()) return true;
  const auto& s = v.get_ref<const std::string&>();
  if (s.empty()) return true;
  if (s[0] == '/' || s[0] == '~') return false;
  for (const char* p : {"..", "$", ":", "\\", "%"})
    if (s.find(p) != std::string::npos) return false;
  return true;
}

// Methods that write to a path they are given, and where that path is among their arguments.
bool writes_outside(const std::string& method, const json& args) {
  if (method == "faq_export") return args.size() > 2 && !stays_inside(args[2]);
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  World& w = world();
  const std::string& method = w.methods[data[0] % w.methods.size()];
  json args = json::parse(reinterpret_cast<const char*>(data) + 1, reinterpret_cast<const char*>(data) + size, nullptr,
                          false);
  if (args.is_discarded()) return 0;
  if (!args.is_array()) args = json::array({args});
  if (names_special_files(args) || writes_outside(method, args)) return 0;

  const bridge::Outcome out = bridge::call_safely(w.api->registry(), method, args);
  // Serialized as the window sends it to the page.
  if (out.ok) (void)json::parse(out.text);  // the text the page receives must be JSON
  return 0;
}
