// The desktop calls for a program that loads them on first use (lexo_cli): each goes to the
// module in the program's _internal folder, so that a call that opens nothing does not load
// GIO and its libraries at start.
#include "core/module.h"
#include "platform/clipboard_tools.h"
#include "platform/desktop_entry.h"
#include "platform/file_manager.h"
#include "platform/launch.h"

#include <string>

namespace platform {

namespace {

const DesktopEntry& desktop() {
  return core::module_table<DesktopEntry>(DESKTOP_MODULE, DESKTOP_ENTRY_SYMBOL, DESKTOP_ENTRY_VERSION);
}

}  // namespace

void open_uri(const std::string& uri) { desktop().open_uri(uri); }
void open_path(const std::filesystem::path& path) { desktop().open_path(path); }
void show_in_file_manager(const std::filesystem::path& path) { desktop().show_in_file_manager(path); }
void copy_with_clipboard_tool(const std::string& text) { desktop().copy_with_clipboard_tool(text); }

}  // namespace platform
