// Where the main window opens and how big: from the settings and the desktop's work area.
#pragma once

#include "host/host.h"

#include <string>
#include <vector>

namespace lexo {

inline constexpr int MIN_WIDTH = 760;
inline constexpr int MIN_HEIGHT = 480;

// The primary screen's work area; else the first screen whole; else 0, 0, 1366, 768.
core::Rect work_area(const std::vector<host::Screen>& screens);

// A window setting as pixels: "auto"/empty -> default_text; "N%" of reference; a plain
// number; anything unreadable -> 90 % of reference. Always truncated toward zero.
int _measure(const std::string& value, int reference, const std::string& default_text);

// The window's left, top, width and height for a work area, from window_x, window_y,
// window_width and window_height; never smaller than 760 x 480.
core::Rect window_geometry(const core::Rect& work);

}  // namespace lexo
