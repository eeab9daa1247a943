// The workbook reader and writer as a loadable module: its one exported function hands out
// the entry table.
#include "lexo_app/exchange/workbook/workbook_entry.h"

extern "C" __attribute__((visibility("default"))) const void* mirulen_workbook_entry() {
  return &lexo::workbook_entry();
}
