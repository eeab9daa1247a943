// The workbook reader and writer loaded as a module on first use (lexo_cli), so that a call
// which reads or writes no workbook does not load libxlsxwriter, libarchive, expat and the
// libraries those pull in at start.
#include "lexo_app/exchange/workbook/use/workbook_component.h"

#include "core/fill.h"
#include "core/module.h"

#include <stdexcept>

namespace lexo {

namespace {

constexpr const char* NOT_LOADED = "Excel ブックを扱う部品を読み込めませんでした（%s）。アプリを入れ直してください";

}  // namespace

const WorkbookEntry& workbook_component() {
  try {
    return core::module_table<WorkbookEntry>(WORKBOOK_MODULE, WORKBOOK_ENTRY_SYMBOL, WORKBOOK_ENTRY_VERSION);
  } catch (const core::ModuleError& e) {
    throw std::runtime_error(core::fill(NOT_LOADED, {e.what()}));
  }
}

}  // namespace lexo
