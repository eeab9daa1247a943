// The component as a loadable module: its one exported function hands out the entry table.
#include "feedback/entry.h"

extern "C" __attribute__((visibility("default"))) const void* mirulen_feedback_entry() { return &feedback::entry(); }
