// Size and position of the setup window: the wanted size, shrunk to the work area with a
// margin of one centimetre, in the host's screen units.
#pragma once

#include <optional>

#include "host/host.h"

namespace installer {

inline constexpr int WINDOW_MIN_WIDTH = 560;
inline constexpr int WINDOW_MIN_HEIGHT = 520;
inline constexpr double WINDOW_MARGIN_CM = 1.0;

// The desktop as the window system measures it.
struct DesktopMetrics {
  int left = 0, top = 0, right = 0, bottom = 0;  // work area
  int screen_width = 0, screen_height = 0;
  double dpi = 96;
};

struct Placement {
  int width = 0, height = 0;
  std::optional<int> x, y;
};

// host_width/host_height: the host's first screen (0 or less: unknown).
Placement _window_place(int wanted_width, int wanted_height, int host_width, int host_height,
                        const std::optional<DesktopMetrics>& metrics);

// The primary screen's work area and size from the host, with the display's DPI.
std::optional<DesktopMetrics> _desktop_metrics(host::Host& host);

}  // namespace installer
