/*
 * Turns a wanted window size into one that suits the screen, with a position when the work area is
 * known. _desktop_metrics gathers the desktop's figures, and _window_place scales them to the
 * host's units. With less information it falls back to a size without a position.
 */
#include "installer/window_place.h"

#include <algorithm>
#include <cmath>

#include "platform/display_dpi.h"

namespace installer {

Placement _window_place(int wanted_width, int wanted_height, int host_width, int host_height,
                        const std::optional<DesktopMetrics>& metrics) {
  if (host_width <= 0 || host_height <= 0) return {wanted_width, wanted_height, {}, {}};
  if (!metrics || metrics->screen_width <= 0 || metrics->screen_height <= 0) {
    // The wanted size caps the result even below the minimum; a 1000 by 800 host and a wanted 900
    // by 760 give 900 by 680.
    int w = std::min(wanted_width, std::max(WINDOW_MIN_WIDTH, static_cast<int>(host_width * 0.9)));
    int h = std::min(wanted_height, std::max(WINDOW_MIN_HEIGHT, static_cast<int>(host_height * 0.85)));
    return {w, h, {}, {}};
  }
  const DesktopMetrics& m = *metrics;
  const double kx = static_cast<double>(host_width) / m.screen_width;
  const double ky = static_cast<double>(host_height) / m.screen_height;
  const int left = static_cast<int>(m.left * kx), top = static_cast<int>(m.top * ky);
  const int work_w = static_cast<int>((m.right - m.left) * kx), work_h = static_cast<int>((m.bottom - m.top) * ky);

  // nearbyint in the default rounding mode sends halves to the even neighbour.
  int margin = static_cast<int>(std::nearbyint(m.dpi / 2.54 * WINDOW_MARGIN_CM * kx));
  // The floor of 8 comes last, so it beats the one-eighth cap on a tiny work area.
  margin = std::max(8, std::min({margin, work_w / 8, work_h / 8}));

  const int w = std::max(WINDOW_MIN_WIDTH, std::min(wanted_width, work_w - 2 * margin));
  const int h = std::max(WINDOW_MIN_HEIGHT, std::min(wanted_height, work_h - 2 * margin));
  // When the minimum width exceeds what the margins leave, the window slides left: work width 580
  // and margin 38 give width 560 at left + 20, not left + 38.
  const int x = std::max(left, std::min(left + margin, left + work_w - w));
  const int y = std::max(top, std::min(top + margin, top + work_h - h));
  return {w, h, x, y};
}

std::optional<DesktopMetrics> _desktop_metrics(host::Host& host) {
  try {
    auto screens = host.screens();
    if (screens.empty()) return std::nullopt;
    const core::Rect& area = screens.front().area;
    const core::Rect& work = screens.front().work;
    if (area.width <= 0 || area.height <= 0 || work.width <= 0 || work.height <= 0) return std::nullopt;
    DesktopMetrics m;
    m.left = work.left;
    m.top = work.top;
    m.right = work.left + work.width;
    m.bottom = work.top + work.height;
    m.screen_width = area.width;
    m.screen_height = area.height;
    m.dpi = platform::display_dpi();
    return m;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace installer
