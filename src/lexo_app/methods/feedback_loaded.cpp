// The feedback component loaded as a module on the first feedback call (lexo_cli), so that a
// call which never reports does not load GMime, libcurl and their libraries at start.
#include "lexo_app/methods/feedback_component.h"

#include "core/fill.h"
#include "core/paths.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

namespace lexo {

namespace {

namespace fs = std::filesystem;

constexpr const char* MODULE_NAME = "mirulen_feedback.so";
constexpr const char* NOT_LOADED =
    "問合せの処理（%s）を読み込めませんでした。\n\n%s\n\n%s と feedback.ini を、アプリのフォルダ（%s）に置いてください。";
constexpr const char* NO_FILE = "ファイルがありません: ";
constexpr const char* OTHER_BUILD = "別の版のファイルです: ";

// Only the program's own folders, never the current folder or a path from the environment:
// a copy beside the executable stands in for the built-in one in _internal.
const feedback::Entry* load(std::string& why) {
  const fs::path here = core::exe_path().parent_path();
  for (const fs::path& file : {here / MODULE_NAME, here / "_internal" / MODULE_NAME}) {
    std::error_code ec;
    if (!fs::exists(file, ec)) continue;
    // Never closed: the component's threads and callbacks may outlive any one call.
    void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      why = ::dlerror();
      return nullptr;
    }
    using EntryFn = const feedback::Entry* (*)();
    auto fn = reinterpret_cast<EntryFn>(::dlsym(module, feedback::ENTRY_SYMBOL));
    const feedback::Entry* entry = fn ? fn() : nullptr;
    if (!entry || entry->version != feedback::ENTRY_VERSION) {
      why = OTHER_BUILD + file.string();
      return nullptr;
    }
    return entry;
  }
  why = NO_FILE + (here / "_internal" / MODULE_NAME).string();
  return nullptr;
}

}  // namespace

const feedback::Entry& feedback_component() {
  static std::mutex mutex;
  static const feedback::Entry* entry = nullptr;
  std::lock_guard lock(mutex);
  // A failure is not kept: the user may put the file in place while the program runs.
  std::string why;
  if (!entry) entry = load(why);
  if (!entry) throw std::runtime_error(
        core::fill(NOT_LOADED, {MODULE_NAME, why, MODULE_NAME, core::exe_path().parent_path().string()}));
  return *entry;
}

}  // namespace lexo
