// The desktop clipboard without a window: wl-copy on Wayland, xclip on X11.
#pragma once

#include <string>

namespace platform {

// Hands UTF-8 text to wl-copy or xclip on its standard input and waits for it to finish.
// Throws std::runtime_error with the reason when neither is present or both fail.
void copy_with_clipboard_tool(const std::string& text);

}  // namespace platform
