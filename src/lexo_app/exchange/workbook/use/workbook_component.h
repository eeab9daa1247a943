// Where the import and the export get the workbook reader and writer from: the window
// program links them, lexo_cli loads them as a module on the first workbook it reads or
// writes. Each program links one of the two definitions (workbook_linked.cpp,
// workbook_loaded.cpp).
#pragma once

#include "lexo_app/exchange/workbook/workbook_entry.h"

namespace lexo {

// The entry table. Throws std::runtime_error with the user's explanation when the module
// cannot be loaded.
const WorkbookEntry& workbook_component();

}  // namespace lexo
