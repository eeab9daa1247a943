// Screen rectangles and pixel buffers, shared by the window host, the screen grab and the
// screenshots of reports.
#pragma once

#include <cstdint>
#include <vector>

namespace core {

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// Tightly packed 8-bit pixels, rows top-down, bytes in memory order B, G, R, A (the layout
// of a 32-bit DIB). Sources without alpha leave the fourth byte as they found it.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgra;
};

}  // namespace core
