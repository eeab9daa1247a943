// The workbook reader and writer linked into the program (the window program and the tests).
#include "lexo_app/exchange/workbook/use/workbook_component.h"

namespace lexo {

const WorkbookEntry& workbook_component() { return workbook_entry(); }

}  // namespace lexo
