// A modal message box with no owner window, for texts the program must show before or
// after its window exists.
#pragma once

#include <string>

namespace platform {

enum class BoxIcon { error, information };

// Shows text with the caption and an OK button; returns false when no box can be shown
// (no display). Call from the main thread, outside the window loop.
bool message_box(const std::string& text, const std::string& caption, BoxIcon icon);

}  // namespace platform
