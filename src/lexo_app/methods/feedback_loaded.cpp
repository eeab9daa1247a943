// The feedback component loaded as a module on the first feedback call (lexo_cli), so that a
// call which never reports does not load GMime, libcurl and their libraries at start.
#include "lexo_app/methods/feedback_component.h"

#include "core/fill.h"
#include "core/module.h"
#include "core/paths.h"

#include <mutex>
#include <stdexcept>
#include <string>

namespace lexo {

namespace {

constexpr const char* MODULE_NAME = "mirulen_feedback.so";
constexpr const char* NOT_LOADED =
    "問合せの処理（%s）を読み込めませんでした。\n\n%s\n\n%s と feedback.ini を、アプリのフォルダ（%s）に置いてください。";
constexpr const char* OTHER_BUILD = "別の版のファイルです: ";

}  // namespace

const feedback::Entry& feedback_component() {
  static std::mutex mutex;
  static const feedback::Entry* entry = nullptr;
  std::lock_guard lock(mutex);
  // A failure is not kept: the user may put the file in place while the program runs.
  if (entry) return *entry;
  try {
    auto found = static_cast<const feedback::Entry*>(core::module_entry(MODULE_NAME, feedback::ENTRY_SYMBOL));
    if (found->version != feedback::ENTRY_VERSION) throw core::ModuleError(OTHER_BUILD + std::string(MODULE_NAME));
    entry = found;
    return *entry;
  } catch (const core::ModuleError& e) {
    throw std::runtime_error(
        core::fill(NOT_LOADED, {MODULE_NAME, e.what(), MODULE_NAME, core::exe_path().parent_path().string()}));
  }
}

}  // namespace lexo
