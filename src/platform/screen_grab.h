// What the X11 screen shows, read from the root window over a connection of our own.
#pragma once

#include "core/image.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// The whole X screen (every monitor): nullopt when no X display can be opened
// (no DISPLAY, or a Wayland session without X).
std::optional<core::Rect> virtual_screen();

// The pixels of an area of the screen, in the area's own size; parts outside the screen stay
// black. nullopt when no X display can be opened or the screen cannot be read.
std::optional<core::Pixels> grab_screen(const core::Rect& area);

}  // namespace platform
