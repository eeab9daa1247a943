// The feedback component loaded as a module on the first feedback call (lexo_cli), so that a
// call which never reports does not load GMime, libcurl and their libraries at start.
#include "lexo_app/methods/feedback_component.h"

#include "core/fill.h"
#include "core/module.h"
#include "core/paths.h"

#include <stdexcept>
#include <string>

namespace lexo {

namespace {

constexpr const char* MODULE_NAME = "mirulen_feedback.so";
constexpr const char* NOT_LOADED =
    "問合せの処理（%s）を読み込めませんでした。\n\n%s\n\n%s と feedback.ini を、アプリのフォルダ（%s）に置いてください。";

}  // namespace

const feedback::Entry& feedback_component() {
  try {
    return core::module_table<feedback::Entry>(MODULE_NAME, feedback::ENTRY_SYMBOL, feedback::ENTRY_VERSION);
  } catch (const core::ModuleError& e) {
    throw std::runtime_error(
        core::fill(NOT_LOADED, {MODULE_NAME, e.what(), MODULE_NAME, core::exe_path().parent_path().string()}));
  }
}

}  // namespace lexo
