// The desktop calls as a loadable module: its one exported function hands out the table.
#include "platform/clipboard_tools.h"
#include "platform/desktop_entry.h"
#include "platform/file_manager.h"
#include "platform/launch.h"

namespace {

const platform::DesktopEntry ENTRY{platform::DESKTOP_ENTRY_VERSION, platform::open_uri, platform::open_path,
                                   platform::show_in_file_manager, platform::copy_with_clipboard_tool};

}  // namespace

extern "C" __attribute__((visibility("default"))) const void* mirulen_desktop_entry() { return &ENTRY; }
