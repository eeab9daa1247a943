// What the X11 screen shows, read from the root window over a connection of our own.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

struct ScreenArea {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// Rows top-down, 4 bytes per pixel: blue, green, red, unused.
struct ScreenPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgrx;
};

// The whole X screen (every monitor): nullopt when no X display can be opened
// (no DISPLAY, or a Wayland session without X).
std::optional<ScreenArea> virtual_screen();

// The pixels of an area of the screen, in the area's own size; parts outside the screen stay
// black. nullopt when no X display can be opened or the screen cannot be read.
std::optional<ScreenPixels> grab_screen(const ScreenArea& area);

}  // namespace platform
